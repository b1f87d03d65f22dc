// Test helper: do the texts of a form's statics and push buttons stand whole?
//
// Each visible label and push button under a form is checked twice: by the
// font's metrics against the control's geometry (the text, or each wrapped
// line of it, within the control's contents rectangle, its lines within its
// height), and on a grab of the control (ink in the columns where the text's
// last character stands, so that character is drawn and not cut away).
// A static text (ui::StaticText) is checked line by line as it breaks its
// text: its lines within its height, and ink where the last line's last
// character stands. Other wrapped labels get the metric check only.
#pragma once

#include "StaticText.h"

#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarvo::ui::test {

// Tag names in right-to-left scripts: a temperature in Arabic and in Hebrew,
// and a Latin tag with the Arabic name.
inline const QString kArabicName = QString::fromUtf8("\u062f\u0631\u062c\u0629 \u0627\u0644\u062d\u0631\u0627\u0631\u0629");
inline const QString kHebrewName = QString::fromUtf8("\u05d8\u05de\u05e4\u05e8\u05d8\u05d5\u05e8\u05ea \u05e8\u05d0\u05e9");
inline const QString kMixedName = QStringLiteral("TI-101 ") + kArabicName;

// A line as a static text draws it: a tab or a carriage return shows as a
// blank.
inline QString AsDrawn(const QString& line)
{
    return QString(line).replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

// The colour most pixels of `image` have: the control's background.
inline QRgb MostCommonColour(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    return best;
}

// Whether columns [x0, x1) of `image`, within rows [y0, y1), hold a pixel
// clearly unlike the background: one channel at least `minDifference` away.
inline bool InkInColumns(const QImage& image, int x0, int x1, int y0, int y1, int minDifference = 48)
{
    const QRgb background = MostCommonColour(image);
    x0 = std::max(x0, 0);
    x1 = std::min(x1, image.width());
    y0 = std::max(y0, 0);
    y1 = std::min(y1, image.height());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const QRgb c = image.pixel(x, y);
            const int diff = std::max({std::abs(qRed(c) - qRed(background)), std::abs(qGreen(c) - qGreen(background)),
                                       std::abs(qBlue(c) - qBlue(background))});
            if (diff >= minDifference)
                return true;
        }
    return false;
}

// Where a one-line text of width `width` starts in `rect` at `alignment`.
inline int TextLeft(const QRect& rect, Qt::Alignment alignment, int width)
{
    if (alignment & Qt::AlignRight)
        return rect.right() + 1 - width;
    if (alignment & Qt::AlignHCenter)
        return rect.left() + (rect.width() - width) / 2;
    return rect.left();
}

// One-line text: fits `rect` by the metrics, and the grab shows ink where its
// last character stands (one pixel of slack for rounding either side).
inline QString OneLineFault(QWidget* control, const QString& text, const QRect& rect, Qt::Alignment alignment)
{
    const QFontMetrics metrics = control->fontMetrics();
    const int width = metrics.horizontalAdvance(text);
    if (width > rect.width() || metrics.height() > rect.height())
        return QStringLiteral("needs %1 x %2 px, has %3 x %4")
            .arg(width).arg(metrics.height()).arg(rect.width()).arg(rect.height());
    const QString trimmed = QString(text).remove(QRegularExpression(QStringLiteral("\\s+$")));
    if (trimmed.isEmpty())
        return {};
    const int left = TextLeft(rect, alignment, width);
    const int lastFrom = left + metrics.horizontalAdvance(trimmed.left(trimmed.size() - 1));
    const int lastTo = left + metrics.horizontalAdvance(trimmed);
    const QImage image = control->grab().toImage();
    if (!InkInColumns(image, lastFrom - 1, lastTo + 1, rect.top(), rect.bottom() + 1))
        return QStringLiteral("the grab shows no last character between x %1 and %2").arg(lastFrom).arg(lastTo);
    return {};
}

inline QString LabelFault(QLabel* label)
{
    const QString text = label->text();
    const int margin = label->margin();
    const QRect rect = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    if (auto* control = qobject_cast<StaticText*>(label)) {
        const QFontMetrics metrics = label->fontMetrics();
        const QStringList lines = BreakStaticText(text, rect.width(), label->font());
        const int lastTop = (static_cast<int>(lines.size()) - 1) * metrics.lineSpacing();
        if (lastTop + metrics.height() > rect.height())
            return QStringLiteral("%1 lines, need %2 px down, has %3")
                .arg(lines.size()).arg(lastTop + metrics.height()).arg(rect.height());
        const int linesTop = control->LinesTop() - rect.top();  // lower where the first line's marks rise
        const QString last = AsDrawn(lines.last()).remove(QRegularExpression(QStringLiteral("\\s+$")));
        if (last.isEmpty())
            return {};
        const int lastFrom = rect.left() + metrics.horizontalAdvance(last.left(last.size() - 1));
        const int lastTo = rect.left() + metrics.horizontalAdvance(last);
        if (lastTo > rect.right() + 1)
            return QStringLiteral("line \"%1\" needs %2 px across, has %3").arg(last).arg(lastTo - rect.left()).arg(rect.width());
        // A thin glyph (the '_' of a rule line) is drawn one pixel high at
        // part coverage: light grey 147 on the form's grey 100.
        constexpr int kThinStroke = 32;
        const QImage image = label->grab().toImage();
        const int lastY = rect.top() + linesTop + lastTop;
        if (!InkInColumns(image, lastFrom - 1, lastTo + 1, lastY, lastY + metrics.height(), kThinStroke))
            return QStringLiteral("the grab shows no last character between x %1 and %2 in line %3")
                .arg(lastFrom).arg(lastTo).arg(lines.size());
        return {};
    }
    if (label->wordWrap()) {
        const QRect need = label->fontMetrics().boundingRect(QRect(0, 0, rect.width(), 1 << 16),
                                                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        if (need.width() > rect.width() || need.height() > rect.height())
            return QStringLiteral("wrapped, needs %1 x %2 px, has %3 x %4")
                .arg(need.width()).arg(need.height()).arg(rect.width()).arg(rect.height());
        return {};
    }
    return OneLineFault(label, text, rect, label->alignment());
}

inline QString ButtonFault(QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return OneLineFault(button, button->text(), contents, Qt::AlignHCenter);
}

// For a text without blanks in a cell that is too narrow for it: the
// characters that a grab of the cell (`cell`, the cell's own rectangle cut
// from a grab of its form) does not show. The expected layout is worked out
// here from the font alone: each line holds the most characters whose advance
// fits the cell's width, the next line goes on with the next character, and
// only lines wholly within the cell's height count. Each character must leave
// ink within its own box (its advance across, one line down, one pixel of
// slack each side). Empty when every character that fits stands where it
// belongs.
inline QStringList CharactersNotShown(const QImage& cell, const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    const QFontMetricsF exact(font);
    const int lineHeight = metrics.lineSpacing();
    QStringList missing;
    int line = 0;
    for (qsizetype start = 0; start < text.size(); ++line) {
        qsizetype count = 1;
        while (start + count < text.size() && metrics.horizontalAdvance(text.mid(start, count + 1)) <= cell.width())
            ++count;
        const int top = line * lineHeight;
        if (top + metrics.height() > cell.height())
            break;  // this line is not wholly inside the cell
        for (qsizetype k = 0; k < count; ++k) {
            const int from = static_cast<int>(exact.horizontalAdvance(text.mid(start, k)));
            const int to = static_cast<int>(std::ceil(exact.horizontalAdvance(text.mid(start, k + 1))));
            if (!InkInColumns(cell, from - 1, to + 1, top, top + metrics.height()))
                missing << QStringLiteral("'%1' (line %2, x %3-%4)").arg(text.at(start + k)).arg(line + 1).arg(from).arg(to);
        }
        start += count;
    }
    return missing;
}

// For a static text control: how its lines stand. Each line must be drawn as
// the same control shows that line alone, k line spacings of its font below
// the lines' top (the top of the text area, or lower by the rows the first
// line's marks rise above the font's ascent), cut by nothing but the
// control's bottom edge, the first line with as many of its rising rows as
// the lines stand lower; and a line alone must leave no ink below its line,
// the font's height from its top. So the lines are whole, and stand where the
// font's line spacing puts them however tall the fallback fonts that draw
// some of their characters are. Empty when they stand so, else what is wrong.
inline QString StaticLinesMisdrawn(StaticText* label)
{
    const QImage drawn = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QFontMetrics metrics = label->fontMetrics();
    const int margin = label->margin();
    const QRect area = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    StaticText alone;  // the same control with one line of text and room below it
    QFont font = label->font();  // what the control inherits, taken as set
    font.setResolveMask(QFont::AllPropertiesResolved);
    alone.setFont(font);
    QPalette palette = label->palette();
    palette.setResolveMask(~QPalette::ResolveMask(0));
    alone.setPalette(palette);
    alone.setFrameStyle(label->frameStyle());
    alone.setContentsMargins(label->contentsMargins());
    alone.setMargin(margin);
    alone.setAlignment(label->alignment());
    alone.resize(label->width(), label->height() + 3 * metrics.lineSpacing());
    const QStringList lines = label->Lines();
    const int lowered = label->LinesTop() - area.top();
    for (int k = 0; k < static_cast<int>(lines.size()); ++k) {
        const int top = area.top() + lowered + k * metrics.lineSpacing();
        const int above = k == 0 ? lowered : 0;  // rows of the first line's rising marks
        const int rows = std::min(metrics.height(), area.bottom() + 1 - top);
        alone.setText(lines.at(k));
        const QImage line = alone.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int aloneTop = alone.LinesTop();
        const int below = aloneTop + metrics.height();  // the rows below the line, within the area
        if (InkInColumns(line, area.left(), area.right() + 1, below, below + 2 * metrics.lineSpacing()))
            return QStringLiteral("line %1 \"%2\" alone inks rows below its %3 px").arg(k + 1).arg(lines.at(k)).arg(metrics.height());
        if (aloneTop - above < 0 ||
            drawn.copy(area.left(), top - above, area.width(), above + rows) !=
                line.copy(area.left(), aloneTop - above, area.width(), above + rows))
            return QStringLiteral("line %1 \"%2\" is not drawn as alone, %3 px down").arg(k + 1).arg(lines.at(k)).arg(top - area.top());
    }
    return {};
}

// For a name cell of a page showing `name` over several lines (`cell` its
// image): the characters it does not show, else how its lines stand, as
// StaticLinesMisdrawn. Empty when the whole name is drawn where it belongs.
inline QString NameCellMisdrawn(const QImage& cell, QWidget* label, const QString& name)
{
    const QStringList missing = CharactersNotShown(cell, name, label->font());
    if (!missing.isEmpty())
        return QStringLiteral("not shown: ") + missing.join(QStringLiteral(", "));
    auto* lines = qobject_cast<StaticText*>(label);
    return lines != nullptr ? StaticLinesMisdrawn(lines) : QStringLiteral("not a static text control");
}

// One line for each visible label or push button under `form` whose text is
// cut: its kind, object name and text, and what is wrong. Empty when every
// text stands whole. The form must have been shown (and painted, where its
// texts are set at paint).
inline QStringList TextsCutShort(QWidget* form)
{
    QStringList faults;
    auto report = [&](QWidget* control, const QString& text, const QString& fault) {
        if (!fault.isEmpty())
            faults << QStringLiteral("%1 %2 \"%3\": %4")
                          .arg(QString::fromLatin1(control->metaObject()->className()), control->objectName(), text, fault);
    };
    for (QLabel* label : form->findChildren<QLabel*>())
        if (label->isVisibleTo(form) && !label->text().isEmpty())
            report(label, label->text(), LabelFault(label));
    for (QPushButton* button : form->findChildren<QPushButton*>())
        if (button->isVisibleTo(form) && !button->text().isEmpty())
            report(button, button->text(), ButtonFault(button));
    return faults;
}

// The controls directly under `form`, other than those in `skip`, whose
// pixels differ between two grabs of the form: each as its kind, object name
// and text. Empty when every one of them looks the same in both.
inline QStringList ControlsDrawnDifferently(QWidget* form, const QImage& before, const QImage& after,
                                            const QList<QWidget*>& skip)
{
    QStringList changed;
    for (QWidget* control : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!control->isVisibleTo(form) || skip.contains(control)) continue;
        const QRect rect = control->geometry();
        if (before.copy(rect) == after.copy(rect)) continue;
        const auto* label = qobject_cast<QLabel*>(control);
        changed << QStringLiteral("%1 %2 \"%3\"")
                       .arg(QString::fromLatin1(control->metaObject()->className()), control->objectName(),
                            label ? label->text() : QString());
    }
    return changed;
}

}  // namespace tarvo::ui::test
