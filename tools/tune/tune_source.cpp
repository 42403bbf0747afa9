// Tune source to RAD 1.0 module. One pass reads the text into tables (header, instruments,
// channel names, patterns, order list), a second lays the image out section by section. Every
// limit the player relies on is enforced here, so a source either fails with its line named or
// gives a module the checker accepts.
#include "tools/tune/tune_source.h"

#include <cctype>
#include <cstdio>
#include <map>

#include "machine/pc_hardware.h"
#include "player/module_format.h"

namespace {

struct Operator {
    int tremolo = 0, vibrato = 0, hold = 0, ksr = 0, mult = 0;
    int ksl = 0, level = 0;
    int attack = 0, decay = 0;
    int sustain = 0, release = 0;
    int wave = 0;
};

struct Instrument {
    bool defined = false;
    std::string name;
    Operator modulator, carrier;
    int feedback = 0, connection = 0;
};

struct Entry {
    uint8_t channel, note, instrumentEffect, parameter;
};

struct StoredLine {
    int number;
    std::vector<Entry> entries;
};

struct Pattern {
    bool defined = false;
    std::vector<StoredLine> lines;
};

struct OrderEntry {
    bool jump;
    int value;
};

// The effects a row may name, with the player's effect number and the range of the value written.
struct EffectName {
    const char* name;
    uint8_t number;
    int low, high;
};
const EffectName kEffects[] = {
    {"up", kEffectPitchSlideUp, 1, 127},            // units per tick
    {"down", kEffectPitchSlideDown, 1, 127},
    {"porta", kEffectToneSlide, 0, 127},            // 0 keeps the last speed
    {"portavol", kEffectToneAndVolumeSlide, -49, 128},  // + louder, - quieter
    {"volslide", kEffectVolumeSlide, -49, 128},     // per tick, + louder, - quieter
    {"vol", kEffectSetVolume, 0, 63},
    {"break", kEffectPatternBreak, 0, 63},          // to this line of the next pattern
    {"speed", kEffectSetSpeed, 0, 255},             // ticks per line; 0 means 256
};

const EffectName* FindEffect(const std::string& word) {
    for (const EffectName& e : kEffects)
        if (word == e.name) return &e;
    return nullptr;
}

struct Fault {
    int line;
    std::string message;
};

[[noreturn]] void Fail(int line, const std::string& message) { throw Fault{line, message}; }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool IsNumber(const std::string& s) {
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool IsSignedNumber(const std::string& s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) return IsNumber(s.substr(1));
    return IsNumber(s);
}

bool IsName(const std::string& s) {
    if (s.empty() || s.size() > 32) return false;
    if (!std::isalpha(static_cast<unsigned char>(s[0])) && s[0] != '_') return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

// A whole number in [low, high], or a fault that says what `what` must be.
int Number(int line, const std::string& s, const std::string& what, int low, int high) {
    if (!IsSignedNumber(s)) Fail(line, what + " must be a number, not " + Quote(s));
    int value = std::stoi(s);
    if (value < low || value > high)
        Fail(line, what + " must be " + std::to_string(low) + " to " + std::to_string(high) +
                       ", not " + s);
    return value;
}

// Splits a source line into words; a double-quoted string is one word (kept with its quotes),
// and a word that starts with '#' starts a comment.
std::vector<std::string> Words(int line, const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;  // only at the start of a word: inside one it is a sharp, as in C#4
        } else if (c == '"') {
            size_t end = text.find('"', i + 1);
            if (end == std::string::npos) Fail(line, "text has no closing quote");
            words.push_back(text.substr(i, end - i + 1));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < text.size() && text[end] != ' ' && text[end] != '\t' &&
                   text[end] != '\r' && text[end] != '"')
                ++end;
            words.push_back(text.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

// Notes are written with octaves that start at C, as musicians count them ("C-4" is middle C).
// The chip's blocks run from C# up to the C above, so a C is stored as note 12 of the block below.
// Gives the note byte's low seven bits, or -1 when the word is no note.
int NoteCode(const std::string& word) {
    if (word.size() != 3) return -1;
    static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    if (letter < 'A' || letter > 'G') return -1;
    int semitone = kSemitone[letter - 'A'];
    if (word[1] == '#') {
        ++semitone;
    } else if (word[1] == 'b') {
        --semitone;
    } else if (word[1] != '-') {
        return -1;
    }
    if (!std::isdigit(static_cast<unsigned char>(word[2]))) return -1;
    int octave = word[2] - '0';
    if (semitone < 0) semitone += 12, --octave;
    if (semitone > 11) semitone -= 12, ++octave;
    int block = octave, note = semitone;  // C# = 1 ... B = 11
    if (semitone == 0) block = octave - 1, note = 12;
    if (block < 0 || block > 7) return -1;
    return (block << 4) | note;
}

const char* kWaveNames[4] = {"sine", "halfsine", "abssine", "pulse"};

class Compiler {
public:
    void Read(const std::string& source);
    std::vector<uint8_t> Lay() const;

private:
    void ReadLine(int line, const std::vector<std::string>& w);
    void ReadOperator(int line, const std::vector<std::string>& w, Operator* op);
    void ReadInstrumentField(int line, const std::vector<std::string>& w);
    void ReadRow(int line, const std::vector<std::string>& w);
    void ReadOrder(int line, const std::vector<std::string>& w);
    int ChannelNumber(int line, const std::string& word) const;
    int InstrumentNumber(int line, const std::string& word) const;
    void CheckOrder() const;

    int speed_ = 4;
    bool slowTicks_ = false;
    bool hasDescription_ = false;
    std::string description_;
    Instrument instruments_[kInstrumentCount + 1];
    std::string channelNames_[kChannelCount];
    Pattern patterns_[kPatternCount];
    std::vector<OrderEntry> order_;
    int orderLine_ = 0;

    enum { kTop, kInInstrument, kInPattern } block_ = kTop;
    int current_ = 0;
    int lastRowLine_ = -1;
};

void Compiler::Read(const std::string& source) {
    int line = 0;
    size_t start = 0;
    while (start <= source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        ++line;
        std::string text = source.substr(start, end - start);
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r')
                Fail(line, "control character in the source");
        std::vector<std::string> w = Words(line, text);
        if (!w.empty()) ReadLine(line, w);
        start = end + 1;
    }
    if (order_.empty()) Fail(0, "no order list: add a line 'order 0 ...'");
    CheckOrder();
}

void Compiler::ReadLine(int line, const std::vector<std::string>& w) {
    const std::string& key = w[0];
    if (key == "speed") {
        block_ = kTop;
        if (w.size() != 2) Fail(line, "write 'speed N'");
        speed_ = Number(line, w[1], "speed", 0, 31);
    } else if (key == "ticks") {
        block_ = kTop;
        if (w.size() != 2 || (w[1] != "50" && w[1] != "18.2"))
            Fail(line, "write 'ticks 50' or 'ticks 18.2'");
        slowTicks_ = w[1] == "18.2";
    } else if (key == "text") {
        block_ = kTop;
        if (w.size() != 2 || w[1][0] != '"') Fail(line, "write text \"...\" (one quoted line)");
        if (hasDescription_) description_ += '\n';
        description_ += w[1].substr(1, w[1].size() - 2);
        hasDescription_ = true;
        for (char c : description_)
            if (static_cast<unsigned char>(c) > 0x7E) Fail(line, "text must be plain ASCII");
    } else if (key == "channel") {
        block_ = kTop;
        if (w.size() != 3) Fail(line, "write 'channel N name'");
        int number = Number(line, w[1], "channel", 0, kChannelCount - 1);
        if (!IsName(w[2]) || FindEffect(w[2]))
            Fail(line, Quote(w[2]) + " cannot name a channel");
        for (int c = 0; c < kChannelCount; ++c)
            if (c != number && channelNames_[c] == w[2])
                Fail(line, "channel name " + Quote(w[2]) + " is already used");
        channelNames_[number] = w[2];
    } else if (key == "instrument") {
        if (w.size() < 2 || w.size() > 3) Fail(line, "write 'instrument N [name]'");
        int number = Number(line, w[1], "instrument", 1, kInstrumentCount);
        Instrument& inst = instruments_[number];
        if (inst.defined) Fail(line, "instrument " + w[1] + " is defined twice");
        inst.defined = true;
        if (w.size() == 3) {
            if (!IsName(w[2]) || FindEffect(w[2]))
                Fail(line, Quote(w[2]) + " cannot name an instrument");
            for (int n = 1; n <= kInstrumentCount; ++n)
                if (n != number && instruments_[n].name == w[2])
                    Fail(line, "instrument name " + Quote(w[2]) + " is already used");
            inst.name = w[2];
        }
        block_ = kInInstrument;
        current_ = number;
    } else if (key == "pattern") {
        if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2][0] != '"'))
            Fail(line, "write 'pattern N' or 'pattern N \"label\"'");
        int number = Number(line, w[1], "pattern", 0, kPatternCount - 1);
        if (patterns_[number].defined) Fail(line, "pattern " + w[1] + " is defined twice");
        patterns_[number].defined = true;
        block_ = kInPattern;
        current_ = number;
        lastRowLine_ = -1;
    } else if (key == "order") {
        block_ = kTop;
        ReadOrder(line, w);
    } else if (block_ == kInInstrument &&
               (key == "modulator" || key == "carrier" || key == "feedback" ||
                key == "connection")) {
        if (key == "modulator") {
            ReadOperator(line, w, &instruments_[current_].modulator);
        } else if (key == "carrier") {
            ReadOperator(line, w, &instruments_[current_].carrier);
        } else {
            ReadInstrumentField(line, w);
        }
    } else if (block_ == kInPattern && IsNumber(key)) {
        ReadRow(line, w);
    } else {
        Fail(line, "unknown word " + Quote(key) +
                       (block_ == kInPattern ? " (a row starts with its line number)" : ""));
    }
}

void Compiler::ReadOperator(int line, const std::vector<std::string>& w, Operator* op) {
    for (size_t i = 1; i < w.size(); ++i) {
        const std::string& key = w[i];
        if (key == "tremolo") { op->tremolo = 1; continue; }
        if (key == "vibrato") { op->vibrato = 1; continue; }
        if (key == "hold") { op->hold = 1; continue; }
        if (key == "ksr") { op->ksr = 1; continue; }
        static const char* kValued[] = {"mult", "level", "ksl", "attack",
                                        "decay", "sustain", "release", "wave"};
        bool valued = false;
        for (const char* name : kValued) valued = valued || key == name;
        if (!valued) Fail(line, "unknown operator field " + Quote(key));
        if (i + 1 >= w.size()) Fail(line, Quote(key) + " needs a value");
        const std::string& value = w[++i];
        if (key == "mult") {
            op->mult = Number(line, value, "mult", 0, 15);
        } else if (key == "level") {
            op->level = Number(line, value, "level", 0, 63);
        } else if (key == "ksl") {
            op->ksl = Number(line, value, "ksl", 0, 3);
        } else if (key == "attack") {
            op->attack = Number(line, value, "attack", 0, 15);
        } else if (key == "decay") {
            op->decay = Number(line, value, "decay", 0, 15);
        } else if (key == "sustain") {
            op->sustain = Number(line, value, "sustain", 0, 15);
        } else if (key == "release") {
            op->release = Number(line, value, "release", 0, 15);
        } else if (key == "wave") {
            int wave = -1;
            for (int n = 0; n < 4; ++n)
                if (value == kWaveNames[n]) wave = n;
            if (wave < 0) Fail(line, "unknown wave " + Quote(value) +
                                         " (sine, halfsine, abssine or pulse)");
            op->wave = wave;
        }
    }
}

void Compiler::ReadInstrumentField(int line, const std::vector<std::string>& w) {
    Instrument& inst = instruments_[current_];
    for (size_t i = 0; i < w.size(); i += 2) {
        if (i + 1 >= w.size()) Fail(line, Quote(w[i]) + " needs a value");
        if (w[i] == "feedback") {
            inst.feedback = Number(line, w[i + 1], "feedback", 0, 7);
        } else if (w[i] == "connection") {
            if (w[i + 1] == "fm") {
                inst.connection = 0;
            } else if (w[i + 1] == "additive") {
                inst.connection = 1;
            } else {
                Fail(line, "connection is 'fm' or 'additive', not " + Quote(w[i + 1]));
            }
        } else {
            Fail(line, "unknown instrument field " + Quote(w[i]));
        }
    }
}

int Compiler::ChannelNumber(int line, const std::string& word) const {
    if (IsNumber(word)) return Number(line, word, "channel", 0, kChannelCount - 1);
    for (int c = 0; c < kChannelCount; ++c)
        if (channelNames_[c] == word) return c;
    Fail(line, "unknown channel " + Quote(word));
}

int Compiler::InstrumentNumber(int line, const std::string& word) const {
    int number = 0;
    if (IsNumber(word)) {
        number = Number(line, word, "instrument", 1, kInstrumentCount);
    } else {
        for (int n = 1; n <= kInstrumentCount; ++n)
            if (instruments_[n].name == word) number = n;
        if (number == 0) Fail(line, "unknown instrument " + Quote(word));
    }
    if (!instruments_[number].defined) Fail(line, "instrument " + word + " is not defined");
    return number;
}

// A row: LINE CHANNEL NOTE [INSTRUMENT] [EFFECT VALUE]
void Compiler::ReadRow(int line, const std::vector<std::string>& w) {
    int number = Number(line, w[0], "line number", 0, kLinesPerPattern - 1);
    if (number < lastRowLine_)
        Fail(line, "line numbers out of order: " + w[0] + " after " +
                       std::to_string(lastRowLine_));
    if (w.size() < 3) Fail(line, "a row needs a line, a channel and a note");
    int channel = ChannelNumber(line, w[1]);

    const std::string& noteWord = w[2];
    int note = 0;  // the note byte less the instrument bit
    bool keyOff = false;
    if (noteWord == "---") {
        note = 0;
    } else if (noteWord == "off") {
        note = kKeyOffNote;
        keyOff = true;
    } else {
        note = NoteCode(noteWord);
        if (note < 0) Fail(line, "unknown note " + Quote(noteWord) + " (C#0 .. C-8 as in C-4, C#4, Bb3; off; ---)");
    }

    size_t i = 3;
    int instrument = 0;
    if (i < w.size() && !FindEffect(w[i])) {
        bool known = IsNumber(w[i]);
        for (int n = 1; n <= kInstrumentCount; ++n) known = known || instruments_[n].name == w[i];
        // A word with a value after it that names no instrument was meant as an effect.
        if (!known && w.size() - i == 2) Fail(line, "unknown effect " + Quote(w[i]));
        instrument = InstrumentNumber(line, w[i++]);
    }
    const EffectName* effect = nullptr;
    int value = 0;
    if (i < w.size()) {
        effect = FindEffect(w[i]);
        if (!effect) Fail(line, "unknown effect " + Quote(w[i]));
        if (i + 1 >= w.size()) Fail(line, std::string(effect->name) + " needs a value");
        value = Number(line, w[i + 1], std::string("effect parameter out of range: ") + effect->name,
                       effect->low, effect->high);
        i += 2;
    }
    if (i < w.size()) Fail(line, "unexpected " + Quote(w[i]) + " at the end of the row");

    if (note == 0 && instrument != 0)
        Fail(line, "an instrument is loaded only with a note or 'off'");
    if (effect && effect->number == kEffectToneSlide && note != 0) {
        if (keyOff) Fail(line, "porta needs a note to slide to, not 'off'");
        if (instrument != 0) Fail(line, "porta with a note only sets the target: drop the instrument");
    }
    if (note == 0 && !effect) Fail(line, "the row does nothing: give a note or an effect");

    Entry entry;
    entry.channel = static_cast<uint8_t>(channel);
    entry.note = static_cast<uint8_t>(note | ((instrument & 0x10) ? kInstrumentHighBit : 0));
    entry.instrumentEffect = static_cast<uint8_t>(((instrument & 0x0F) << 4) |
                                                  (effect ? effect->number : 0));
    uint8_t parameter = static_cast<uint8_t>(value);
    if (effect && (effect->number == kEffectToneAndVolumeSlide || effect->number == kEffectVolumeSlide))
        parameter = static_cast<uint8_t>(value > 0 ? kVolumeSlideLouderFrom + value : -value);
    entry.parameter = parameter;

    Pattern& pattern = patterns_[current_];
    if (pattern.lines.empty() || pattern.lines.back().number != number)
        pattern.lines.push_back(StoredLine{number, {}});
    pattern.lines.back().entries.push_back(entry);
    lastRowLine_ = number;
}

void Compiler::ReadOrder(int line, const std::vector<std::string>& w) {
    if (!order_.empty()) Fail(line, "the order list is given twice");
    orderLine_ = line;
    for (size_t i = 1; i < w.size(); ++i) {
        if (w[i] == "jump") {
            if (i + 1 >= w.size()) Fail(line, "jump needs a position");
            order_.push_back({true, Number(line, w[++i], "jump position", 0, 127)});
        } else {
            // Whether the pattern is defined is checked at the end: it may come later.
            order_.push_back({false, Number(line, w[i], "pattern", 0, kPatternCount - 1)});
        }
    }
    if (order_.empty()) Fail(line, "the order list is empty");
    if (order_.size() > 255) Fail(line, "the order list has more than 255 entries");
}

void Compiler::CheckOrder() const {
    int line = orderLine_;
    if (order_[0].jump) Fail(line, "the order list must start with a pattern, not a jump");
    for (size_t p = 0; p < order_.size(); ++p) {
        const OrderEntry& e = order_[p];
        if (!e.jump) {
            if (!patterns_[e.value].defined)
                Fail(line, "pattern " + std::to_string(e.value) + " is in the order list but not defined");
            continue;
        }
        if (e.value >= static_cast<int>(order_.size()))
            Fail(line, "jump to position " + std::to_string(e.value) + " is beyond the order list");
        // Follow the jumps from here; more steps than entries means they go round in a cycle.
        size_t at = p;
        for (size_t steps = 0; order_[at].jump; ++steps) {
            if (steps > order_.size())
                Fail(line, "the jumps from position " + std::to_string(p) + " go round in a cycle");
            at = static_cast<size_t>(order_[at].value);
        }
    }
}

std::vector<uint8_t> Compiler::Lay() const {
    std::vector<uint8_t> m;
    const char* name = "RAD by ZAV team!";  // the signature, then the tracker's name
    m.insert(m.end(), name, name + kNameSize);
    m.push_back(kVersion10);
    m.push_back(static_cast<uint8_t>(speed_ | (slowTicks_ ? kFlagSlowTempo : 0) |
                                     (hasDescription_ ? kFlagDescription : 0)));
    if (hasDescription_) {
        m.insert(m.end(), description_.begin(), description_.end());
        m.push_back(0);
    }
    for (int n = 1; n <= kInstrumentCount; ++n) {
        const Instrument& inst = instruments_[n];
        if (!inst.defined) continue;
        auto character = [](const Operator& o) {
            return static_cast<uint8_t>(o.tremolo << 7 | o.vibrato << 6 | o.hold << 5 | o.ksr << 4 | o.mult);
        };
        auto level = [](const Operator& o) { return static_cast<uint8_t>(o.ksl << 6 | o.level); };
        auto attackDecay = [](const Operator& o) { return static_cast<uint8_t>(o.attack << 4 | o.decay); };
        auto sustainRelease = [](const Operator& o) {
            return static_cast<uint8_t>(o.sustain << 4 | o.release);
        };
        const Operator& c = inst.carrier;
        const Operator& md = inst.modulator;
        uint8_t data[kInstrumentDataSize];
        data[kCarrierCharacterByte] = character(c);
        data[kModulatorCharacterByte] = character(md);
        data[kCarrierLevelByte] = level(c);
        data[kModulatorLevelByte] = level(md);
        data[kCarrierAttackDecayByte] = attackDecay(c);
        data[kModulatorAttackDecayByte] = attackDecay(md);
        data[kCarrierSustainReleaseByte] = sustainRelease(c);
        data[kModulatorSustainReleaseByte] = sustainRelease(md);
        data[kConnectionByte] = static_cast<uint8_t>(inst.feedback << 1 | inst.connection);
        data[kCarrierWaveByte] = static_cast<uint8_t>(c.wave);
        data[kModulatorWaveByte] = static_cast<uint8_t>(md.wave);
        m.push_back(static_cast<uint8_t>(n));
        m.insert(m.end(), data, data + kInstrumentDataSize);
    }
    m.push_back(0);
    m.push_back(static_cast<uint8_t>(order_.size()));
    for (const OrderEntry& e : order_) m.push_back(static_cast<uint8_t>(e.jump ? kJumpBit | e.value : e.value));
    size_t table = m.size();
    m.resize(m.size() + kPatternTableSize, 0);
    for (int p = 0; p < kPatternCount; ++p) {
        const Pattern& pattern = patterns_[p];
        if (pattern.lines.empty()) continue;  // plays as 64 empty lines
        m[table + 2 * p] = static_cast<uint8_t>(m.size() & 0xFF);
        m[table + 2 * p + 1] = static_cast<uint8_t>(m.size() >> 8);
        for (size_t l = 0; l < pattern.lines.size(); ++l) {
            const StoredLine& stored = pattern.lines[l];
            bool lastLine = l + 1 == pattern.lines.size();
            m.push_back(static_cast<uint8_t>(stored.number | (lastLine ? kLastLineFlag : 0)));
            for (size_t e = 0; e < stored.entries.size(); ++e) {
                const Entry& entry = stored.entries[e];
                bool lastEntry = e + 1 == stored.entries.size();
                m.push_back(static_cast<uint8_t>(entry.channel | (lastEntry ? kLastEntryFlag : 0)));
                m.push_back(entry.note);
                m.push_back(entry.instrumentEffect);
                if (EffectOf(entry.instrumentEffect)) m.push_back(entry.parameter);
            }
        }
    }
    // The player reaches every byte through a 16-bit offset.
    if (m.size() > 0xFFFF)
        Fail(0, "the module would be " + std::to_string(m.size()) +
                    " bytes; it must fit in 65535");
    return m;
}

}  // namespace

TuneResult CompileTune(const std::string& source) {
    TuneResult result;
    try {
        Compiler compiler;
        compiler.Read(source);
        result.module = compiler.Lay();
        result.ok = true;
    } catch (const Fault& fault) {
        result.line = fault.line;
        result.message = fault.message;
    }
    return result;
}

bool LooksLikeModule(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < kSignatureSize) return false;
    for (uint8_t i = 0; i < kSignatureSize; ++i) {
        if (bytes[i] != static_cast<uint8_t>(kModuleSignature[i])) return false;
    }
    return true;
}

std::string EmbeddedModuleSource(const std::vector<uint8_t>& module, const std::string& origin) {
    std::string out;
    out += "// Generated at build time from " + origin + " (see assets/README.md); do not edit.\n";
    out += "#include \"assets/embedded_module.h\"\n\n";
    out += "const uint8_t embeddedModule[" + std::to_string(module.size()) + "] = {\n";
    for (size_t i = 0; i < module.size(); ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X,", module[i]);
        out += (i % 16 == 0) ? "    " : " ";
        out += hex;
        if (i % 16 == 15 || i + 1 == module.size()) out += "\n";
    }
    out += "};\n";
    return out;
}
