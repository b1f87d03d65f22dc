#include "StaticText.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tarvo::ui {

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

// The text as drawn: a tab or a carriage return left in a line shows as a
// blank, so it is measured as one too. A text without them is returned as it is.
QString AsDrawn(const QString& text)
{
    if (!text.contains(u'\t') && !text.contains(u'\r')) return text;
    QString drawn = text;
    return drawn.replace(u'\t', u' ').replace(u'\r', u' ');
}

// Calls `visit` with each character of `text` as a code point, until it
// returns true; returns whether one did.
template <class Visit>
bool AnyCodePoint(QStringView text, Visit visit)
{
    for (qsizetype k = 0; k < text.size(); ++k) {
        char32_t c = text.at(k).unicode();
        if (QChar::isHighSurrogate(c) && k + 1 < text.size() && text.at(k + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(k), text.at(k + 1));
            ++k;
        }
        if (visit(c)) return true;
    }
    return false;
}

// Whether `text` holds a character that sets text right to left (a Hebrew or
// Arabic letter, an Arabic digit, a right-to-left mark or embedding): then a
// pen position in a layout of the text is no width of what lies before it.
bool HasRightToLeft(QStringView text)
{
    return AnyCodePoint(text, [](char32_t c) {
        if (c < 0x0590) return false;  // below Hebrew nothing sets text right to left
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirFSI:
            return true;
        default:
            return false;
        }
    });
}

// Code units: a run this short (a value, a tag name) is measured whole first.
constexpr qsizetype kShortRun = 64;

// Lays out one text: lines of the text's paragraphs. `RunWidth` gives the
// width in pixels of the text [start, end) set as a line that begins at
// `start`; it is asked only for runs that begin a line.
template <class RunWidth>
class LineBreaker {
public:
    LineBreaker(const QString& text, int width, RunWidth& widthOf)
        : m_text(text), m_width(width), m_widthOf(widthOf), m_characters(QTextBoundaryFinder::Grapheme, text)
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
    qsizetype BreakLine(qsizetype start, qsizetype end, qsizetype& next)
    {
        // A short rest of the paragraph that fits whole is the line, found by
        // one measure instead of one per character (widths grow with the run).
        qsizetype restEnd = end;
        while (restEnd > start && IsBlank(m_text.at(restEnd - 1))) --restEnd;
        if (restEnd - start <= kShortRun && m_widthOf(start, restEnd) <= m_width) {
            next = end;
            return restEnd;
        }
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
    // [start, c) still fits the width; `from` when none past it does.
    qsizetype FitEnd(qsizetype start, qsizetype from, qsizetype to)
    {
        qsizetype fit = from;
        while (fit < to) {
            const qsizetype candidate = std::min(NextCharacter(fit), to);
            if (m_widthOf(start, candidate) > m_width) break;
            fit = candidate;
        }
        return fit;
    }

    qsizetype NextCharacter(qsizetype pos)
    {
        m_characters.setPosition(pos);
        const qsizetype next = m_characters.toNextBoundary();
        return next < 0 ? m_text.size() : next;
    }

    const QString& m_text;
    const int m_width;
    RunWidth& m_widthOf;
    QTextBoundaryFinder m_characters;
};

template <class RunWidth>
QStringList Break(const QString& text, int width, RunWidth& widthOf, int maxLines)
{
    QStringList lines;
    LineBreaker<RunWidth> breaker(text, width, widthOf);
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

// The widths of runs that begin a line, in a font as drawn. The text from
// the line's start is shaped once into a layout of one unbroken line, and
// the width of [start, end) is the pen position at `end` in it. The layout
// holds the first kShortRun characters of the paragraph from `start`, or
// twice the run asked for when that is longer: the characters of one line
// are shaped no more than about three times however long the paragraph, and
// a short text (a value, a name) once.
//
// A pen position is the width of the text before it only where the text runs
// left to right: in a right-to-left run it is the run's width beyond it. The
// layout is set left to right, so text without right-to-left characters runs
// so, also in an application laid out right to left. A text with
// right-to-left characters (a Hebrew or Arabic name, alone or among Latin
// words) has each run measured as the line it would be, shaped on its own,
// which is also what is drawn: its letters take the forms they take at the
// run's end.
class FontRuns {
public:
    FontRuns(const QString& text, const QFont& font)
        : m_text(text), m_metrics(font), m_rightToLeft(HasRightToLeft(text))
    {
        m_layout.setFont(font);
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::NoWrap);
        // Left to right whatever the application's direction: set right to
        // left, the blanks, signs and tildes around Latin words would run
        // right to left too, and pen positions would no longer be widths.
        option.setTextDirection(Qt::LeftToRight);
        m_layout.setTextOption(option);
    }

    int operator()(qsizetype start, qsizetype end)
    {
        if (m_rightToLeft) return qRound(m_metrics.horizontalAdvance(m_text.mid(start, end - start)));
        if (start != m_start || end > m_end) Shape(start, end);
        // The whole layout's width is at hand; a pen position is looked up.
        const qreal width = end == m_end ? m_line.naturalTextWidth() : m_line.cursorToX(static_cast<int>(end - start));
        return qRound(width);
    }

private:
    void Shape(qsizetype start, qsizetype end)
    {
        qsizetype paragraphEnd = m_text.indexOf(u'\n', start);
        if (paragraphEnd < 0) paragraphEnd = m_text.size();
        m_start = start;
        m_end = std::min(paragraphEnd, start + std::max(kShortRun, 2 * (end - start)));
        m_layout.setText(m_text.mid(m_start, m_end - m_start));
        m_layout.beginLayout();
        m_line = m_layout.createLine();
        m_line.setLineWidth(kUnbounded);
        m_layout.endLayout();
    }

    static constexpr qreal kUnbounded = 1e6;  // pixels: a line that never wraps

    const QString& m_text;
    const QFontMetricsF m_metrics;
    const bool m_rightToLeft;
    QTextLayout m_layout;
    QTextLine m_line;
    qsizetype m_start = -1;  // the layout holds [m_start, m_end) of the text
    qsizetype m_end = -1;
};

}  // namespace

QStringList BreakStaticText(const QString& text, int width, const TextWidthFn& widthOf, int maxLines)
{
    auto runWidth = [&text, &widthOf](qsizetype start, qsizetype end) {
        return widthOf(QStringView(text).mid(start, end - start));
    };
    return Break(text, width, runWidth, maxLines);
}

QStringList BreakStaticText(const QString& text, int width, const QFont& font, int maxLines)
{
    // Measured as drawn, broken where the text itself allows.
    const QString drawn = AsDrawn(text);
    FontRuns runs(drawn, font);
    return Break(text, width, runs, maxLines);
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

namespace {

// Rows of ink that `line`, drawn on a baseline the font's ascent below a top,
// puts above that top, as `widget` draws it: the top of an emoji, a stack of
// Thai marks, a letter of a fallback font that rises higher than the font's
// own letters. A line of the font's own characters without marks (ASCII
// among them) stays within the font's ascent and is not drawn to find out.
int InkAboveAscent(const QString& line, const QFont& font, const QWidget& widget)
{
    // A value, a Latin name: every font has these letters.
    if (std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() < 0x80; })) return 0;
    const QFontMetrics metrics(font, &widget);
    const QRawFont own = QRawFont::fromFont(QFont(font, &widget));  // without its fallback fonts
    const bool ownLetters = !AnyCodePoint(line, [&own](char32_t c) {
        return QChar::isMark(c) || !own.supportsCharacter(c);
    });
    if (ownLetters) return 0;
    // The line drawn with a line's height of room above, around and below it.
    const int room = metrics.height();
    const qreal ratio = widget.devicePixelRatioF();
    const QSize size(metrics.horizontalAdvance(line) + 2 * room, 3 * room);
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.setDotsPerMeterX(qRound(widget.logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(widget.logicalDpiY() / 0.0254));
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setLayoutDirection(widget.layoutDirection());
        painter.setPen(Qt::black);
        painter.drawText(QPoint(room, room + metrics.ascent()), line);
    }
    const int top = qRound(room * ratio);  // the row the line's top stands on
    for (int y = 0; y < top; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) != 0) return static_cast<int>(std::ceil((top - y) / ratio));
    }
    return 0;
}

}  // namespace

const QStringList& StaticText::BrokenLines() const
{
    const QSize area = TextArea(*this).size();
    if (m_broken.area != area || m_broken.text != text() || m_broken.font != font()) {
        m_broken.text = text();
        m_broken.area = area;
        m_broken.font = font();
        const int spacing = std::max(1, fontMetrics().lineSpacing());
        const int visible = std::max(1, (area.height() + spacing - 1) / spacing);  // a cut last line too
        m_broken.lines = BreakStaticText(m_broken.text, area.width(), m_broken.font, visible);
        m_broken.shown.clear();
        for (const QString& line : m_broken.lines) m_broken.shown << AsDrawn(line);
        m_broken.rise = InkAboveAscent(m_broken.shown.front(), m_broken.font, *this);
    }
    return m_broken.lines;
}

int StaticText::ClearBelowTop() const
{
    const QWidget* parent = parentWidget();
    int clear = std::numeric_limits<int>::max();
    if (parent == nullptr) return clear;
    const QRect own = geometry();
    for (const QObject* child : parent->children()) {
        if (child == this || !child->isWidgetType()) continue;
        const auto* other = static_cast<const QWidget*>(child);
        const QRect rect = other->geometry();
        if (rect.top() > own.top() && rect.intersects(own) && other->isVisibleTo(parent))
            clear = std::min(clear, rect.top() - own.top());
    }
    return clear;
}

int StaticText::LinesClearOfOthers(int count) const
{
    if (count <= 1) return count;
    const int clear = ClearBelowTop();
    // Line k (from 0) ends at area.top() + k * lineSpacing + height.
    const QFontMetrics metrics = fontMetrics();
    const int top = TextArea(*this).top();
    int lines = 1;
    while (lines < count && top + lines * metrics.lineSpacing() + metrics.height() <= clear) ++lines;
    return lines;
}

int StaticText::LinesLowered(int count) const
{
    if (m_broken.rise == 0) return 0;
    const QRect area = TextArea(*this);
    const QFontMetrics metrics = fontMetrics();
    const int bottom = std::min(area.bottom() + 1, ClearBelowTop());
    // The lines that are drawn whole stay whole, and off the controls below.
    int whole = count;
    while (whole > 1 && area.top() + (whole - 1) * metrics.lineSpacing() + metrics.height() > bottom) --whole;
    const int end = area.top() + (whole - 1) * metrics.lineSpacing() + metrics.height();
    return std::clamp(bottom - end, 0, m_broken.rise);
}

QStringList StaticText::Lines() const
{
    QStringList lines = BrokenLines();
    lines.resize(LinesClearOfOthers(static_cast<int>(lines.size())));
    return lines;
}

int StaticText::LinesTop() const
{
    const int count = static_cast<int>(Lines().size());
    return TextArea(*this).top() + LinesLowered(count);
}

int StaticText::heightForWidth(int width) const
{
    const int chrome = height() - TextArea(*this).height();
    const int textWidth = width - (this->width() - TextArea(*this).width());
    const QFontMetrics metrics = fontMetrics();
    const auto lines = static_cast<int>(BreakStaticText(text(), textWidth, font()).size());
    return chrome + (lines - 1) * metrics.lineSpacing() + metrics.height();
}

void StaticText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QStringList& lines = BrokenLines();
    const int count = LinesClearOfOthers(static_cast<int>(lines.size()));
    const QRect area = TextArea(*this);
    // Line k stands where the lines were kept by: its top k line spacings of
    // the font below the lines' top, its baseline the font's ascent lower.
    // A character that the font lacks is drawn in a fallback font on the same
    // baseline, whatever that font's own ascent and line height: laid out as
    // one text, the lines would stand as far apart as their tallest fonts ask.
    // The lines' top is the area's, lower only where the first line's marks
    // rise above the font's ascent and the lines have room below them.
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    const QFontMetrics metrics = fontMetrics();
    const Qt::Alignment across = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    int baseline = area.top() + LinesLowered(count) + metrics.ascent();
    for (int k = 0; k < count; ++k) {
        const QString& line = m_broken.shown.at(k);
        int left = area.left();
        if (across & (Qt::AlignRight | Qt::AlignHCenter)) {
            const int width = metrics.horizontalAdvance(line);
            left = across & Qt::AlignRight ? area.right() + 1 - width : area.left() + (area.width() - width) / 2;
        }
        painter.drawText(QPoint(left, baseline), line);
        baseline += metrics.lineSpacing();
    }
}

}  // namespace tarvo::ui
