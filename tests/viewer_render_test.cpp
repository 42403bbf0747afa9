// Drawing lines into text video memory: the colour rule and the blank region.
#include <gtest/gtest.h>

#include <string>

#include "machine/sim/pc.h"
#include "viewer/viewer.h"

namespace {

// Colour text memory lies at physical address 0xB8000.
const uint32_t kTextMemory = 0xB8000;

// Each row is 80 cells of two bytes, 160 bytes in all, with the character at the even byte and its
// attribute at the odd byte.
uint8_t CellChar(int row, int column) { return pc->memory[kTextMemory + row * 160 + column * 2]; }
uint8_t CellAttr(int row, int column) {
    return pc->memory[kTextMemory + row * 160 + column * 2 + 1];
}

// The count is cast to uint8_t, and chars past the count stay zero from the value-initialisation.
TextLine Line(const std::string& text) {
    TextLine line{};
    line.count = static_cast<uint8_t>(text.size());
    for (size_t i = 0; i < text.size(); ++i) line.chars[i] = static_cast<uint8_t>(text[i]);
    return line;
}

// `at` characters: blanks up to `first` (counted from 1), then letters; `dot` at position 28.
std::string Text(int length, int first, char at28 = 'x') {
    // For example, Text(5, 3) gives "  def", because position p takes 'a' + p % 26 once p reaches
    // `first`.
    std::string text;
    for (int position = 1; position <= length; ++position) {
        char c = position < first ? ' ' : static_cast<char>('a' + position % 26);
        if (position == 28 && position >= first) c = at28;
        text += c;
    }
    return text;
}

struct ColourCase {
    const char* name;
    std::string text;
    // This is a 1-based column. Cells before it must carry attribute 0.
    int firstNonBlank;   // 0: none
    uint8_t attribute;
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class ColourRule : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourRule, WritesTheWholeRowInOneColourFromTheFirstNonBlank) {
    const ColourCase& c = GetParam();
    StartSimulatedPc(SimOptions());
    // DrawLine takes 1-based rows, so zero-based row 60 is drawn as row 61.
    const int row = 60;  // row number 61
    // The last cell of the row above and the first of the row below are read first, to prove the
    // drawing stays within its own 160 bytes.
    uint8_t above = CellChar(row - 1, 79), below = CellChar(row + 1, 0);

    DrawLine(row + 1, Line(c.text));

    for (int column = 0; column < 80; ++column) {
        // Columns past the end of the text must hold spaces, 0x20.
        uint8_t expectedChar = column < static_cast<int>(c.text.size())
                                   ? static_cast<uint8_t>(c.text[column])
                                   : 0x20;
        // Before the first non-blank, or across the whole row when there is none, the expected
        // attribute is 0. From it onward every cell shares one attribute: 8 when it starts at
        // column 2, 14 with a 0xFA at column 28 or a start at column 1 with one, and 3 otherwise.
        // Tab and NUL count as non-blank.
        bool beforeFirst = c.firstNonBlank == 0 || column + 1 < c.firstNonBlank;
        EXPECT_EQ(CellChar(row, column), expectedChar) << "column " << column;
        EXPECT_EQ(CellAttr(row, column), beforeFirst ? 0 : c.attribute) << "column " << column;
    }
    EXPECT_EQ(CellChar(row - 1, 79), above);
    EXPECT_EQ(CellChar(row + 1, 0), below);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ColourRule,
    testing::Values(
        ColourCase{"Empty", "", 0, 0},
        ColourCase{"BlanksOnly", std::string(40, ' '), 0, 0},
        ColourCase{"FirstAtTwoIsGreyEvenWithADot", Text(60, 2, '\xFA'), 2, 8},
        ColourCase{"FirstAtOneWithADotIsYellow", Text(60, 1, '\xFA'), 1, 14},
        ColourCase{"FirstAtOneWithoutADotIsCyan", Text(60, 1), 1, 3},
        ColourCase{"TheDotItselfFirstAt28IsYellow", std::string(27, ' ') + "\xFA" + "xyz", 28, 14},
        ColourCase{"FirstAt28NoDotIsCyan", std::string(27, ' ') + "title", 28, 3},
        ColourCase{"EightyCharactersNoFilling", Text(80, 5, '\xFA'), 5, 14},
        ColourCase{"SeventyNineOneFillingBlank", Text(79, 3), 3, 3},
        ColourCase{"TabFirstIsNonBlank", "\tab" + Text(40, 4, '\xFA').substr(3), 1, 14},
        ColourCase{"NulFirstIsNonBlank", std::string(1, '\0') + "ab", 1, 3},
        ColourCase{"ShorterThan28IsCyan", "   short", 4, 3}),
    [](const testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

// The 32 KB of text memory is filled with 0x5A. Bytes 4000 to 7999 then hold rows 25 to 49 (25 ×
// 160 = 4000), and only those must become zero.
TEST(ClearBlankRegion, ZeroesRows25To49AndNothingElse) {
    StartSimulatedPc(SimOptions());
    for (uint32_t i = 0; i < 0x8000; ++i) pc->memory[kTextMemory + i] = 0x5A;

    ClearBlankRegion(FarPointer{4000, kTextSegment});

    EXPECT_EQ(pc->memory[kTextMemory + 3999], 0x5A);
    for (uint32_t i = 4000; i < 8000; ++i) ASSERT_EQ(pc->memory[kTextMemory + i], 0) << i;
    EXPECT_EQ(pc->memory[kTextMemory + 8000], 0x5A);
}

}  // namespace
