// Test helper: a fallback font taller than the forms' font.
//
// The forms' font has no CJK ideographs; a system draws them in a fallback
// font whose lines are often much taller (a CJK face's ascent and descent add
// up to about 1.45 em, the forms' face's to 1.16 em). TallBoxFontData() builds
// such a font in memory, so that no test depends on the fonts a machine has: a
// TrueType font of one glyph, a box, for every ideograph U+4E00..U+9FFF. Its
// ascent and descent make a line 1.6 em high, while the box stands within the
// forms' font's own ascent and descent, as a CJK glyph's ink does: drawn on
// the forms' font's baseline, a box is whole inside that font's line.
//
// UseTallFallbackFor(family) registers the font with the application and
// puts it first among the fonts that stand in for `family`'s missing
// characters. Call it before any text in `family` is laid out.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <cstdint>
#include <vector>

namespace tarvo::ui::test {

inline constexpr int kTallUnitsPerEm = 1000;
inline constexpr int kTallAscent = 1200;  // font units above the baseline a line takes
inline constexpr int kTallDescent = 400;  // and below it
inline constexpr int kBoxTop = 780;       // the box's ink: from kBoxBottom to kBoxTop
inline constexpr int kRisingBoxTop = 1180;  // the rising box's: from kBoxBottom to here
inline constexpr int kBoxBottom = -100;
inline constexpr int kBoxLeft = 100;
inline constexpr int kBoxRight = 900;
inline constexpr int kBoxAdvance = 1000;
inline constexpr char16_t kFirstIdeograph = 0x4E00;
inline constexpr char16_t kLastIdeograph = 0x9FFF;
inline constexpr char16_t kFirstRising = 0x3400;
inline constexpr char16_t kLastRising = 0x34FF;
inline const QString kTallFallbackFamily = QStringLiteral("Tarvo Tall Boxes");

namespace tall_font_detail {

class Writer {
public:
    void U8(int v) { m_bytes.push_back(static_cast<char>(v & 0xFF)); }
    void U16(int v)
    {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v)
    {
        U16(static_cast<int>(v >> 16));
        U16(static_cast<int>(v & 0xFFFF));
    }
    void Zeros(int count)
    {
        for (int k = 0; k < count; ++k) U8(0);
    }
    void Bytes(const QByteArray& bytes) { m_bytes.append(bytes); }
    int Size() const { return static_cast<int>(m_bytes.size()); }
    const QByteArray& Data() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

inline uint32_t Checksum(const QByteArray& table)
{
    QByteArray padded = table;
    while (padded.size() % 4 != 0) padded.append('\0');
    uint32_t sum = 0;
    for (qsizetype k = 0; k < padded.size(); k += 4)
        sum += (uint32_t(uint8_t(padded[k])) << 24) | (uint32_t(uint8_t(padded[k + 1])) << 16) |
               (uint32_t(uint8_t(padded[k + 2])) << 8) | uint32_t(uint8_t(padded[k + 3]));
    return sum;
}

struct Table {
    const char* tag;
    QByteArray data;
};

}  // namespace tall_font_detail

// The font file's bytes. Glyph 0 is an empty .notdef, glyph 1 the box,
// glyph 2 the rising box.
inline QByteArray TallBoxFontData()
{
    using tall_font_detail::Writer;
    constexpr int kGlyphs = 3;

    Writer glyf;  // each box: one contour of four on-curve points, clockwise
    for (const int top : {kBoxTop, kRisingBoxTop}) {
        glyf.U16(1);
        glyf.U16(kBoxLeft);
        glyf.U16(kBoxBottom);
        glyf.U16(kBoxRight);
        glyf.U16(top);
        glyf.U16(3);  // the contour's last point
        glyf.U16(0);  // no instructions
        for (int k = 0; k < 4; ++k) glyf.U8(0x01);  // on curve, coordinates as 16-bit deltas
        for (const int dx : {kBoxLeft, 0, kBoxRight - kBoxLeft, 0}) glyf.U16(dx);
        for (const int dy : {kBoxBottom, top - kBoxBottom, 0, kBoxBottom - top}) glyf.U16(dy);
    }
    const int boxLength = glyf.Size() / 2;

    Writer loca;  // short offsets, in halves
    for (const int offset : {0, 0, boxLength, 2 * boxLength}) loca.U16(offset / 2);

    Writer head;
    head.U32(0x00010000);
    head.U32(0x00010000);  // revision
    head.U32(0);           // checksum adjustment, set below
    head.U32(0x5F0F3CF5);
    head.U16(0x000B);  // baseline at y 0, left side bearing at x 0, integer sizes
    head.U16(kTallUnitsPerEm);
    head.Zeros(16);  // created, modified
    head.U16(kBoxLeft);
    head.U16(kBoxBottom);
    head.U16(kBoxRight);
    head.U16(kRisingBoxTop);
    head.U16(0);   // regular
    head.U16(8);   // smallest readable size
    head.U16(2);   // left to right
    head.U16(0);   // short loca
    head.U16(0);

    Writer hhea;
    hhea.U32(0x00010000);
    hhea.U16(kTallAscent);
    hhea.U16(-kTallDescent);
    hhea.U16(0);  // line gap
    hhea.U16(kBoxAdvance);
    hhea.U16(kBoxLeft);
    hhea.U16(kBoxAdvance - kBoxRight);
    hhea.U16(kBoxRight);
    hhea.U16(1);  // caret upright
    hhea.U16(0);
    hhea.U16(0);
    hhea.Zeros(8);
    hhea.U16(0);
    hhea.U16(kGlyphs);

    Writer hmtx;
    hmtx.U16(kBoxAdvance);
    hmtx.U16(0);
    for (int k = 1; k < kGlyphs; ++k) {
        hmtx.U16(kBoxAdvance);
        hmtx.U16(kBoxLeft);
    }

    Writer maxp;
    maxp.U32(0x00010000);
    maxp.U16(kGlyphs);
    maxp.U16(4);  // points
    maxp.U16(1);  // contours
    maxp.Zeros(4);
    maxp.U16(2);  // zones
    maxp.Zeros(16);

    Writer os2;  // version 4; ascent and descent the same as in hhea
    os2.U16(4);
    os2.U16(kBoxAdvance);
    os2.U16(400);  // weight
    os2.U16(5);    // width
    os2.U16(0);    // embedding unrestricted
    for (const int v : {650, 600, 0, 75, 650, 600, 0, 350, 50, 250}) os2.U16(v);  // sub-, superscript, strikeout
    os2.U16(0);     // family class
    os2.Zeros(10);  // PANOSE
    os2.U32(0);
    os2.U32(1u << (59 - 32));  // CJK Unified Ideographs
    os2.U32(0);
    os2.U32(0);
    os2.Bytes("TRVO");
    os2.U16(0x00C0);  // regular, line metrics from the typographic values
    os2.U16(kFirstRising);
    os2.U16(kLastIdeograph);
    os2.U16(kTallAscent);
    os2.U16(-kTallDescent);
    os2.U16(0);
    os2.U16(kTallAscent);
    os2.U16(kTallDescent);
    os2.U32(1u << 18);  // code page: simplified Chinese
    os2.U32(0);
    os2.U16(500);     // x height
    os2.U16(kBoxTop);  // cap height
    os2.U16(0);
    os2.U16(0x20);
    os2.U16(1);

    // Windows Unicode BMP, format 4: a segment for the rising characters,
    // mapped to glyph 2 by their delta, one for the ideographs, each mapped
    // to glyph 1 through the glyph array, and the closing segment.
    Writer cmap;
    cmap.U16(0);
    cmap.U16(1);
    cmap.U16(3);
    cmap.U16(1);
    cmap.U32(12);
    constexpr int kSegments = 3;
    constexpr int kIdeographs = kLastIdeograph - kFirstIdeograph + 1;
    cmap.U16(4);
    cmap.U16(16 + 8 * kSegments + 2 * kIdeographs);
    cmap.U16(0);
    cmap.U16(2 * kSegments);
    cmap.U16(4);  // search range: 2 * 2^floor(log2 segments)
    cmap.U16(1);
    cmap.U16(2);  // range shift: 2 * segments - search range
    cmap.U16(kLastRising);  // ends
    cmap.U16(kLastIdeograph);
    cmap.U16(0xFFFF);
    cmap.U16(0);
    cmap.U16(kFirstRising);  // starts
    cmap.U16(kFirstIdeograph);
    cmap.U16(0xFFFF);
    cmap.U16((2 - kFirstRising) & 0xFFFF);  // deltas
    cmap.U16(0);
    cmap.U16(1);
    cmap.U16(0);  // range offsets: the ideographs' glyph array follows them
    cmap.U16(2 * (kSegments - 1));
    cmap.U16(0);
    for (int k = 0; k < kIdeographs; ++k) cmap.U16(1);

    Writer name;  // Windows, US English, UTF-16BE
    const QString names[] = {kTallFallbackFamily, QStringLiteral("Regular"), kTallFallbackFamily,
                             QStringLiteral("TarvoTallBoxes-Regular")};
    const int ids[] = {1, 2, 4, 6};
    name.U16(0);
    name.U16(4);
    name.U16(6 + 12 * 4);
    QByteArray strings;
    for (int k = 0; k < 4; ++k) {
        name.U16(3);
        name.U16(1);
        name.U16(0x0409);
        name.U16(ids[k]);
        name.U16(static_cast<int>(2 * names[k].size()));
        name.U16(static_cast<int>(strings.size()));
        for (const QChar c : names[k]) {
            strings.append(static_cast<char>(c.unicode() >> 8));
            strings.append(static_cast<char>(c.unicode() & 0xFF));
        }
    }
    name.Bytes(strings);

    Writer post;  // version 3: no glyph names
    post.U32(0x00030000);
    post.U32(0);
    post.U16(-100);
    post.U16(50);
    post.U32(0);
    post.Zeros(16);

    // In the order of their tags.
    std::vector<tall_font_detail::Table> tables{{"OS/2", os2.Data()},  {"cmap", cmap.Data()}, {"glyf", glyf.Data()},
                                                {"head", head.Data()}, {"hhea", hhea.Data()}, {"hmtx", hmtx.Data()},
                                                {"loca", loca.Data()}, {"maxp", maxp.Data()}, {"name", name.Data()},
                                                {"post", post.Data()}};
    const int count = static_cast<int>(tables.size());
    Writer font;
    font.U32(0x00010000);
    font.U16(count);
    font.U16(16 * 8);  // search range for 10 tables: 16 * 2^3
    font.U16(3);
    font.U16(16 * count - 16 * 8);
    int offset = 12 + 16 * count;
    std::vector<int> offsets;
    for (const auto& table : tables) {
        font.Bytes(QByteArray(table.tag, 4));
        font.U32(tall_font_detail::Checksum(table.data));
        font.U32(static_cast<uint32_t>(offset));
        font.U32(static_cast<uint32_t>(table.data.size()));
        offsets.push_back(offset);
        offset += static_cast<int>((table.data.size() + 3) / 4 * 4);
    }
    for (const auto& table : tables) {
        font.Bytes(table.data);
        font.Zeros(static_cast<int>((4 - table.data.size() % 4) % 4));
    }
    QByteArray bytes = font.Data();
    const uint32_t adjustment = 0xB1B0AFBAu - tall_font_detail::Checksum(bytes);
    const int headOffset = offsets[3] + 8;
    for (int k = 0; k < 4; ++k) bytes[headOffset + k] = static_cast<char>((adjustment >> (24 - 8 * k)) & 0xFF);
    return bytes;
}

// A long tag name of ideographs only, which the tall font draws: the 16
// characters of a "top product end point analyser temperature control loop".
inline const QString kIdeographName = QString::fromUtf16(u"\u5854\u9876\u4EA7\u54C1\u7EC8\u998F\u70B9\u5206\u6790\u4EEA\u6E29\u5EA6\u63A7\u5236\u56DE\u8DEF");

// A short name of characters that the tall font draws as the rising box.
inline const QString kRisingName = QString::fromUtf16(u"\u3400\u3401\u3402");

// The height of `text` laid out as one line in `font`: the ascent and the
// descent of every font that draws a part of it, fallback fonts included.
inline int LaidOutLineHeight(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    return qRound(line.height());
}

// Registers the tall font once and makes it the first stand-in for the
// characters `form`'s family lacks. Returns false when the application
// refused the font, or when the ideographs do not draw in it as lines taller
// than `form`'s line spacing: then no test of such lines would test them.
inline bool UseTallFallbackFor(const QFont& form)
{
    static const int id = QFontDatabase::addApplicationFontFromData(TallBoxFontData());
    if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(kTallFallbackFamily)) return false;
    const QString family = form.family();
    if (!QFont::substitutes(family).contains(kTallFallbackFamily)) QFont::insertSubstitution(family, kTallFallbackFamily);
    return LaidOutLineHeight(kIdeographName, form) > QFontMetrics(form).lineSpacing();
}

}  // namespace tarvo::ui::test
