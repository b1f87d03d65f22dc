#include "StaticText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tarvo::ui {

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Lays out one text: lines of the text's paragraphs, with the widths of the
// caller's font.
class LineBreaker {
public:
    LineBreaker(const QString& text, int width, const TextWidthFn& widthOf)
        : m_text(text), m_width(width), m_widthOf(widthOf),
          m_characters(QTextBoundaryFinder::Grapheme, text)
    {
    }

    // The lines of the paragraph [start, end), appended to `lines` until
    // they number `maxLines`.
    void BreakParagraph(qsizetype start, qsizetype end, QStringList& lines, int maxLines)
    {
        do {
            qsizetype next = end;  // where the following line starts
            const qsizetype lineEnd = BreakLine(start, end, next);
            lines << m_text.mid(start, lineEnd - start);
            start = next;
        } while (start < end && lines.size() < maxLines);
    }

private:
    // One line from `start`: returns where its text ends and sets `next` to
    // where the following line starts.
    qsizetype BreakLine(qsizetype start, qsizetype end, qsizetype& next) const
    {
        qsizetype lineEnd = start;  // the end of the words taken so far
        for (qsizetype pos = start;;) {
            qsizetype wordStart = pos;
            while (wordStart < end && IsBlank(m_text.at(wordStart))) ++wordStart;
            if (wordStart == end) {  // only blanks are left: they end the paragraph
                next = end;
                return lineEnd;
            }
            qsizetype wordEnd = wordStart;
            while (wordEnd < end && !IsBlank(m_text.at(wordEnd))) ++wordEnd;
            const qsizetype fitEnd = FitEnd(start, wordStart, wordEnd);
            if (fitEnd == wordEnd) {  // the word fits behind what the line holds
                lineEnd = wordEnd;
                pos = wordEnd;
                continue;
            }
            if (lineEnd > start) {  // the word begins the next line; the blanks between go
                next = wordStart;
                return lineEnd;
            }
            // The word alone is wider than the line: it is broken after the
            // last character that fits, never before its first character.
            next = std::max(fitEnd, NextCharacter(wordStart));
            return next;
        }
    }

    // The farthest character boundary c in [from, to] for which the text
    // [start, c) still fits the width; `from` when none past it does. Widths
    // are taken from the start of the line, so the font's kerning counts.
    qsizetype FitEnd(qsizetype start, qsizetype from, qsizetype to) const
    {
        qsizetype fit = from;
        while (fit < to) {
            const qsizetype candidate = std::min(NextCharacter(fit), to);
            if (m_widthOf(QStringView(m_text).mid(start, candidate - start)) > m_width) break;
            fit = candidate;
        }
        return fit;
    }

    qsizetype NextCharacter(qsizetype pos) const
    {
        m_characters.setPosition(pos);
        const qsizetype next = m_characters.toNextBoundary();
        return next < 0 ? m_text.size() : next;
    }

    const QString& m_text;
    const int m_width;
    const TextWidthFn& m_widthOf;
    mutable QTextBoundaryFinder m_characters;
};

}  // namespace

QStringList BreakStaticText(const QString& text, int width, const TextWidthFn& widthOf, int maxLines)
{
    QStringList lines;
    LineBreaker breaker(text, width, widthOf);
    qsizetype paragraph = 0;
    while (lines.size() < maxLines) {
        qsizetype feed = text.indexOf(u'\n', paragraph);
        if (feed < 0) feed = text.size();
        qsizetype end = feed;
        if (end > paragraph && text.at(end - 1) == u'\r') --end;
        breaker.BreakParagraph(paragraph, end, lines, maxLines);
        if (feed == text.size()) break;
        paragraph = feed + 1;
    }
    return lines;
}

QStringList BreakStaticText(const QString& text, int width, const QFontMetrics& metrics, int maxLines)
{
    return BreakStaticText(
        text, width, [&metrics](QStringView run) { return metrics.horizontalAdvance(run.toString()); }, maxLines);
}

StaticText::StaticText(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
}

namespace {

QRect TextArea(const QLabel& label)
{
    const int margin = label.margin();
    return label.contentsRect().adjusted(margin, margin, -margin, -margin);
}

}  // namespace

QStringList StaticText::Lines() const
{
    const QRect area = TextArea(*this);
    const QFontMetrics metrics = fontMetrics();
    const int spacing = std::max(1, metrics.lineSpacing());
    const int visible = std::max(1, (area.height() + spacing - 1) / spacing);
    return BreakStaticText(text(), area.width(), metrics, visible);
}

int StaticText::heightForWidth(int width) const
{
    const int chrome = height() - TextArea(*this).height();
    const int textWidth = width - (this->width() - TextArea(*this).width());
    const QFontMetrics metrics = fontMetrics();
    const auto lines = static_cast<int>(BreakStaticText(text(), textWidth, metrics).size());
    return chrome + (lines - 1) * metrics.lineSpacing() + metrics.height();
}

void StaticText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = TextArea(*this);
    painter.setClipRect(area);
    const QFontMetrics metrics = fontMetrics();
    const Qt::Alignment across = alignment() & Qt::AlignHorizontal_Mask;
    int top = area.top();
    for (const QString& line : Lines()) {
        style()->drawItemText(&painter, QRect(area.left(), top, area.width(), metrics.lineSpacing()),
                              int(across | Qt::AlignTop | Qt::TextSingleLine), palette(), isEnabled(), line,
                              foregroundRole());
        top += metrics.lineSpacing();
    }
}

}  // namespace tarvo::ui
