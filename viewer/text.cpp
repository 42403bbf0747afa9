// Loading the text file into the line store: two fixed lines, then the first 123 lines of
// zav.nfo, each cut to 80 characters.
#include "machine/machine.h"
#include "viewer/viewer.h"

TextLine TextLines[kLineStoreSize + 1];
int16_t lineCount;

namespace {

const int16_t kFileLinesRead = 123;
const uint16_t kFirstTextPosition = 800;  // entry 1 in the top row of the screen

// Six blanks, 0xFA, title and credits, 0xFA as the 74th character; the 28th is a blank, so the
// colour rule makes the banner cyan.
const char bannerText[] =
    "      \xFA  ZAV 1.0  -  smooth text viewer  -  code & music: the ZAV team   \xFA";
const char helpText[] =
    " Browse the text with the cursor keys, PgUp & PgDn. Press ESC or RETURN to exit";

void SetEntry(int16_t entry, const char* text) {
    uint8_t count = 0;
    while (text[count] != 0 && count < kLineWidth) {
        TextLines[entry].chars[count] = static_cast<uint8_t>(text[count]);
        ++count;
    }
    TextLines[entry].count = count;
}

[[noreturn]] void TextFileFailure() {
    WriteLine("ZAV.NFO not found!");
    WriteLine("Next time get your files from a proper BBS!");
    EndProgram(1);
}

}  // namespace

void LoadText() {
    SetEntry(2, helpText);
    SetEntry(1, bannerText);
    lineCount = 2;
    scrollPos = kFirstTextPosition;

    OpenTextFile("zav.nfo");
    if (fileStatus() != 0) TextFileFailure();

    // Every read is made whatever the file's length; a failed read leaves the rest empty and
    // shows in the status after the close.
    for (int16_t i = 0; i < kFileLinesRead; ++i) {
        ++lineCount;
        TextLines[lineCount].count = ReadTextLine(TextLines[lineCount].chars, kLineWidth);
    }

    CloseTextFile();
    if (fileStatus() != 0) TextFileFailure();
}
