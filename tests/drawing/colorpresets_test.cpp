/*
 * Checks colour presets from their text form to their pictures. A preset is one line of six-digit
 * RRGGBB colours, followed in the two- and three-colour forms by a single width digit, and its
 * length tells which form it is. The tests write and read such lines, then compare the built-in
 * lists with fixed counts, lengths and sample rows. The last two pass lines with a list code to
 * DrawPresetCell and probe single pixels, since the code decides how the same kind of line is
 * drawn.
 */
#include <QStringList>

#include <gtest/gtest.h>

#include "drawing/settings/colorpresets.h"

namespace orbipix {
namespace {

QStringList Lines(const QString& list) {
    // Each line ends with a line break, the last one too, so the split leaves an empty piece at
    // the end that is dropped. Without that final break, removeLast would drop a real preset and
    // the counts would be wrong.
    EXPECT_TRUE(list.endsWith(QStringLiteral("\r\n")));
    QStringList lines = list.split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

TEST(ColorPresets, LinesAreWrittenAndRead) {
    // The three bytes differ, so red and blue swapped between TColor and the hex text would show.
    const TColor orange = RGBColor(0xFF, 0x5C, 0x0B);
    // Only 10 has a letter, A. The widths 11 and -1 do not fit the digit and are both written as
    // 1.
    EXPECT_EQ(MakePresetLine3(clWhite, clBlack, clWhite, 11),
              QStringLiteral("FFFFFF000000FFFFFF1"));
    EXPECT_EQ(MakePresetLine3(orange, clWhite, clBlack, 10), QStringLiteral("FF5C0BFFFFFF000000A"));
    EXPECT_EQ(MakePresetLine2(orange, clRed, -1), QStringLiteral("FF5C0BFF00001"));
    struct Case {
        const char* line;
        int32_t width;
    };
    // Reading is more lenient than writing: B and F come down to 10, a character that is no hex
    // digit gives 1, and 0 stays 0.
    const Case widths[] = {{"FF5C0BFFFFFFA", 10}, {"FF5C0BFFFFFFB", 10}, {"FF5C0BFFFFFFF", 10},
                           {"FF5C0BFFFFFF7", 7},  {"FF5C0BFFFFFFx", 1},  {"FF5C0BFFFFFF0", 0}};
    for (const Case& c : widths) {
        const auto f = ParsePresetLine(QString::fromLatin1(c.line));
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(f) << c.line;
        EXPECT_EQ(f->Width, c.width) << c.line;
        EXPECT_EQ(f->First, orange) << c.line;
        EXPECT_EQ(f->Second, clWhite) << c.line;
    }
    const auto three = ParsePresetLine(QStringLiteral("FF5C0B00FF001E1E1E3"));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->Second, clLime);
    EXPECT_EQ(three->Text, RGBColor(0x1E, 0x1E, 0x1E));
    EXPECT_EQ(three->Width, 3);
    // Eight characters fit none of the forms of 6, 13 or 19.
    EXPECT_FALSE(ParsePresetLine(QStringLiteral("FF5C0BFF")));
    EXPECT_FALSE(ParsePresetLine(QString()));
    // A line is applied only under a list code of its length.
    EXPECT_TRUE(ParsePresetLineFor(QStringLiteral("FF5C0BFFFFFF3"), plcShape));
    // Thirteen characters are two colours and a width, which suits a shape, but a text box needs a
    // third colour and so 19.
    EXPECT_FALSE(ParsePresetLineFor(QStringLiteral("FF5C0BFFFFFF3"), plcTextBox));
    EXPECT_FALSE(ParsePresetLineFor(QStringLiteral("FF5C0B"), plcEmoji));
    EXPECT_TRUE(ParsePresetLineFor(QStringLiteral("FF5C0B"), plcHighlight));
}

TEST(ColorPresets, BuiltInLists) {
    struct Case {
        const char* name;
        QString list;
        qsizetype lines;
        qsizetype length;
    };
    // The lengths follow from the form: 3 x 6 + 1 = 19, 2 x 6 + 1 = 13, and a bare colour of 6 for
    // the highlighter.
    const Case cases[] = {
        {"text box", DefaultTextBoxPresets(), 71, 19},
        {"callout", DefaultCalloutPresets(), 71, 19},
        {"text", DefaultTextPresets(), 64, 13},
        {"line", DefaultLinePresets(), 30, 13},
        {"shape", DefaultShapePresets(), 71, 13},
        {"highlight", DefaultHighlightPresets(), 35, 6},
    };
    for (const Case& c : cases) {
        const QStringList lines = Lines(c.list);
        EXPECT_EQ(lines.size(), c.lines) << c.name;
        for (const QString& line : lines)
            EXPECT_EQ(line.size(), c.length) << c.name << " " << line.toStdString();
    }
    // Each built-in line preset has white as its second colour and a width of 0.
    for (const QString& line : Lines(DefaultLinePresets()))
        EXPECT_TRUE(line.endsWith(QStringLiteral("FFFFFF0"))) << line.toStdString();

    const QStringList box = Lines(DefaultTextBoxPresets());
    const QStringList callout = Lines(DefaultCalloutPresets());
    EXPECT_EQ(box[0], QStringLiteral("555555FFFFC83333331"));
    EXPECT_EQ(box[13], QStringLiteral("FF5C0BFFFFC80000002"));
    EXPECT_EQ(box[70], QStringLiteral("FFFFFF1E1E1EFFFFFF0"));
    EXPECT_EQ(callout[0], QStringLiteral("333333FFFFFF3333331"));
    EXPECT_EQ(callout[1], QStringLiteral("555555FFFFC83333331"));
    EXPECT_EQ(callout[11], QStringLiteral("555555FFFF803333331"));
    // The callout list is the text box list with rows 0, 1 and 11 replaced, so a change to any
    // other row has to be made in both.
    for (int i = 0; i < 71; ++i) {
        if (i != 0 && i != 1 && i != 11) {
            EXPECT_EQ(box[i], callout[i]) << i;
        }
    }

    const QStringList text = Lines(DefaultTextPresets());
    EXPECT_EQ(text[0], QStringLiteral("FF0000FFFFFF5"));
    EXPECT_EQ(text[12], QStringLiteral("FF00008C00001")); // outline from the lightness
    EXPECT_EQ(text[28], QStringLiteral("FFFFFF7373731"));
    EXPECT_EQ(text[63], QStringLiteral("2FD5A6FFFFFF1"));
    const QStringList shape = Lines(DefaultShapePresets());
    EXPECT_EQ(shape[12], QStringLiteral("FF0000FFFFFF3"));
    EXPECT_EQ(shape[70], QStringLiteral("FFFFFF1E1E1E0"));
    EXPECT_EQ(Lines(DefaultHighlightPresets()).back(), QStringLiteral("80FF00"));
}

TEST(ColorPresets, PictureFrameFollowsTheWidthParity) {
    // A 19-character line: the frame's width is its digit times the pen factor; an odd width
    // ends the shape box one pixel earlier, so the frame's last column moves in by one.
    const int32_t size = PresetPictureSize();
    const TColor background = RGBColor(0xF0, 0xF0, 0xF0);
    struct Case {
        const char* line;
        int32_t penFactor;
        int32_t lastFrameColumn; // counted from the right edge of the picture
    };
    // With w as digit times factor, an even w puts the last column at 6 - w / 2: 4 gives 4, and 3
    // x 2 = 6 gives 3. For the odd 3 the halving gives 5, and the shorter box makes it 6.
    const Case cases[] = {{"0000FFFFFFFF0000003", 1, 6},
                          {"0000FFFFFFFF0000004", 1, 4},
                          {"0000FFFFFFFF0000003", 2, 3}};
    for (const Case& c : cases) {
        QImage picture;
        DrawPresetCell(QString::fromLatin1(c.line), plcTextBox, picture, size, background,
                       c.penFactor);
        ASSERT_EQ(picture.size(), QSize(size, size - 10));
        const int y = picture.height() / 2;
        int last = -1;
        // Later hits overwrite earlier ones, so this ends at the rightmost blue pixel of the
        // middle row. If there is none, -1 stays and the check fails.
        for (int x = 0; x < size; ++x)
            if (picture.pixelColor(x, y) == QColor(Qt::blue))
                last = x;
        EXPECT_EQ(size - last, c.lastFrameColumn) << c.line << " x" << c.penFactor;
        EXPECT_EQ(picture.pixelColor(1, 1), QColor(0xF0, 0xF0, 0xF0));
    }
}

TEST(ColorPresets, PicturesByListCode) {
    const int32_t size = PresetPictureSize();
    const QColor background(0xF0, 0xF0, 0xF0);
    // Each call starts with a null image, so a line that draws nothing can be told by isNull.
    auto draw = [&](const char* line, int32_t code) {
        QImage picture;
        DrawPresetCell(QString::fromLatin1(line), code, picture, size, RGBColor(0xF0, 0xF0, 0xF0),
                       1);
        return picture;
    };
    const QImage highlight = draw("00FF00", plcHighlight);
    EXPECT_EQ(highlight.pixelColor(size / 2, 20), QColor(Qt::green));
    const QImage bar = draw("0000FFFFFFFF0", plcLine);
    // A width of 0 still draws a bar: row 21 lies in it and row 30 below it.
    EXPECT_EQ(bar.pixelColor(20, 21), QColor(Qt::blue));
    EXPECT_EQ(bar.pixelColor(20, 30), background);
    // A filled ellipse: the centre has the fill, a box corner the background.
    const QImage ellipse = draw("0000FF00FF002", plcEllipse);
    EXPECT_EQ(ellipse.pixelColor(size / 2, 20), QColor(Qt::green));
    EXPECT_EQ(ellipse.pixelColor(6, 6), background);
    // The letter along a line: red strokes over a white outline, near the line at row 46.
    const QImage letter = draw("FF0000FFFFFF5", plcTextAlongLine);
    // The letter's shape depends on the font, so an area is searched instead of one fixed pixel.
    // Blended edge pixels do not count; one pixel of pure red is enough.
    bool red = false;
    for (int x = 0; x < size && !red; ++x)
        for (int y = 25; y < 46 && !red; ++y)
            red = letter.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_TRUE(red);
    // The empty line: the "+" picture, a white ellipse.
    const QImage plus = draw("", plcShape);
    EXPECT_EQ(plus.pixelColor(15, (size - 10) / 2), QColor(Qt::white));
    // Lines of other lengths draw nothing.
    EXPECT_TRUE(draw("FFF", plcShape).isNull());
}

} // namespace
} // namespace orbipix
