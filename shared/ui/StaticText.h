// The static text controls of both programs' forms: plain text, left and top
// aligned, broken into lines the way a system's static text control breaks
// them, and clipped to the control.
//
// Line breaking, for a control `width` pixels wide:
//   - a line feed ends a line (a carriage return before it is dropped);
//   - otherwise a line takes as many blank-separated words as fit the width;
//     the blanks at a break are dropped, blanks at the start of the text or
//     after a line feed are kept;
//   - a word that alone is wider than the control is broken inside: the line
//     takes the most characters that fit (at least one) and the next line goes
//     on with the rest of the word;
//   - nothing but a blank (' ' or a tab) is a place to break between words:
//     not a hyphen, not a slash.
// A character that is drawn from several code units (a surrogate pair, a
// letter with combining marks) is never split. Widths are those of the text
// as drawn: a tab or a carriage return left in a line is drawn, and so
// measured, as a blank. Right-to-left and mixed text (Hebrew, Arabic, Latin
// among them) breaks at the same places as Latin text, each line measured by
// its own width however its runs are ordered on the screen; each line is
// drawn on its own, its runs in their reading order. The lines that lie beyond the
// control's height are cut away by the control's edge, as are the parts of a
// line that sticks out below it.
//
// A control may overlap another one that stands lower down (a tall name cell
// reaching into the value row below it): its text stops before it, so that
// the other control's text stays readable. Only whole lines that end above
// the top of every such control are drawn; the first line always is.
#pragma once

#include <QFont>
#include <QLabel>
#include <QSize>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <limits>

namespace tarvo::ui {

// The width in pixels of a run of text in the font being laid out.
using TextWidthFn = std::function<int(QStringView run)>;

// The lines of `text` in a control `width` pixels wide, at most `maxLines`
// of them (the rest of the text is not laid out). An empty text is one empty
// line.
QStringList BreakStaticText(const QString& text, int width, const TextWidthFn& widthOf,
                            int maxLines = std::numeric_limits<int>::max());

// The same in `font`, as drawn: each line's text is shaped once, from the
// line's start, and the widths of its candidate ends are read from that one
// layout (kerning included).
QStringList BreakStaticText(const QString& text, int width, const QFont& font,
                            int maxLines = std::numeric_limits<int>::max());

// A QLabel that draws its plain text broken into lines as above within its
// contents rectangle, line after line from the top at the font's line
// spacing, each on the baseline its font's ascent below the line's top: a
// fallback font that draws characters the font lacks moves no line, however
// tall its own lines are. Where the first line's marks rise above the font's
// ascent (an emoji, Thai marks over a tall letter), the lines stand lower by
// as many pixels as the lines drawn whole have room for below them (in the
// control's height and above the controls it overlaps lower down), so that
// those marks show whole. text() stays the whole text as set. The lines are
// broken again only when the text, the width or height, or the font changes;
// a paint draws the lines kept.
class StaticText : public QLabel {
    Q_OBJECT
public:
    explicit StaticText(QWidget* parent = nullptr);

    // The lines as drawn at the control's present size: no more than can
    // show in its height (a line cut by the bottom edge included), and none
    // past the first that reaches into a control it overlaps lower down.
    QStringList Lines() const;

    // The y of the first line's top in the control, as drawn at its present
    // size: the top of the text area, or lower where the first line's marks
    // rise above the font's ascent and the lines have room below.
    int LinesTop() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lines of the text at the present size and font, broken anew only
    // when the text, the size of its area or the font changed since the
    // last call.
    const QStringList& BrokenLines() const;

    // How many of the first `count` lines to draw: those that end above the
    // top of every sibling control whose rectangle this one overlaps and
    // which starts lower down; at least one.
    int LinesClearOfOthers(int count) const;

    // Pixels below the own top that no sibling control standing lower down
    // takes (the int maximum when none overlaps this control).
    int ClearBelowTop() const;

    // How many pixels lower than the text area's top the first `count`
    // lines stand: the rows the first line's marks rise above the font's
    // ascent, as far as the lines drawn whole have room below them.
    int LinesLowered(int count) const;

    // The text as last broken and what it was broken for.
    struct Broken {
        QString text;
        QSize area{-1, -1};  // of the text, pixels
        QFont font;
        QStringList lines;
        QStringList shown;  // the lines as drawn
        int rise = 0;       // rows of the first line's ink above the font's ascent
    };
    mutable Broken m_broken;
};

}  // namespace tarvo::ui
