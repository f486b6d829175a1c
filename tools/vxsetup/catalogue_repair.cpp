// Reading filebase.dat as records wherever their fields make sense, and the
// pieces between them: a record of another length read again, entries that
// cannot be read, bytes that are no record.
#include "catalogue_repair.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace verdax::vxsetup {

namespace {

constexpr std::size_t kRecord = CATALOGUE_RECORD_SIZE;
constexpr std::size_t kNameWidth = 50;
constexpr std::size_t kDescriptionWidth = 50;
constexpr std::size_t kLevelWidth = 10;
// The level, the forced flag, the count and the mark: the fixed end of a record.
constexpr std::size_t kTail = kRecord - kNameWidth - kDescriptionWidth;

bool IsPadding(unsigned char c) { return c == ' ' || c == '\0'; }
// Code page 437 characters above 127 are text too.
bool IsTextByte(unsigned char c) { return c >= 0x20 && c != 0x7F; }

// Printable text, then blanks or NULs only: a NUL ends the text.
bool TextFieldValid(std::string_view field) {
  bool ended = false;
  for (const char ch : field) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\0') {
      ended = true;
    } else if (!IsTextByte(c) || (ended && c != ' ')) {
      return false;
    }
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsPadding(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && IsPadding(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string_view TrimmedRight(std::string_view text) {
  while (!text.empty() && IsPadding(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Blank, or a decimal number with blanks or NULs around it.
bool LevelFieldValid(std::string_view field) {
  const std::string_view text = Trimmed(field);
  if (text.empty()) return true;
  std::size_t at = text.front() == '-' || text.front() == '+' ? 1 : 0;
  const std::size_t digitsFrom = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  if (at == digitsFrom) return false;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && IsDigit(text[at])) ++at;
  }
  return at == text.size();
}

int16_t Int16At(std::string_view bytes, std::size_t at) {
  const auto low = static_cast<uint8_t>(bytes[at]);
  const auto high = static_cast<uint8_t>(bytes[at + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

bool TailValid(std::string_view tail) {
  const auto flag = static_cast<unsigned char>(tail[kLevelWidth]);
  const int16_t count = Int16At(tail, kLevelWidth + 1);
  const int16_t mark = Int16At(tail, kLevelWidth + 3);
  return LevelFieldValid(tail.substr(0, kLevelWidth)) && (flag == '\0' || IsTextByte(flag)) &&
         count >= 0 && mark >= MARK_NONE && mark <= MARK_FORCED;
}

// A file name as a record starts with one: text (no run of blanks inside)
// and then padding to the end of the field.
bool NameShaped(std::string_view field) {
  const std::string_view text = TrimmedRight(field);
  if (text.empty() || text.front() == ' ') return false;
  if (!TextFieldValid(field)) return false;
  if (text.find('\0') != std::string_view::npos) return false;
  return text.find("  ") == std::string_view::npos;
}

// A description as an edit leaves it: text, then padding. A long run of
// blanks inside is the padding of a field and the start of another record.
bool DescriptionShaped(std::string_view region) {
  return TextFieldValid(region) && TrimmedRight(region).find("     ") == std::string_view::npos;
}

// Where the records are found again after a gap: the first record there,
// unless another starts within its length. A window that overlaps a true
// record may read as one by chance; the true one is the one the next record
// lines up with, else the one whose fields sit as a writer puts them.
class RecordFinder {
 public:
  explicit RecordFinder(std::string_view bytes) : bytes_(bytes) {}
  std::size_t NextAfter(std::size_t from) const {
    std::size_t first = from + 1;
    while (first + kRecord <= bytes_.size() && !StartsRecord(first)) ++first;
    if (first + kRecord > bytes_.size()) return bytes_.size();
    std::size_t best = first;
    for (std::size_t at = first; at < first + kRecord && at + kRecord <= bytes_.size(); ++at) {
      if (!StartsRecord(at)) continue;
      if (at + kRecord == bytes_.size() || ReadsAt(at + kRecord)) return at;
      if (Plausibility(at) > Plausibility(best)) best = at;
    }
    return best;
  }

 private:
  bool ReadsAt(std::size_t at) const {
    return at + kRecord <= bytes_.size() && RecordFieldsValid(bytes_.substr(at, kRecord));
  }
  // A name where a record starts: a window that begins inside a name would
  // show its padding before other text.
  bool StartsRecord(std::size_t at) const {
    return ReadsAt(at) && NameShaped(bytes_.substr(at, kNameWidth));
  }

  // A level flush with its field's start or end (or none), and a count
  // that is not two text bytes (blanks read as a count are 8224).
  int Plausibility(std::size_t at) const {
    const std::string_view level = bytes_.substr(at + kNameWidth + kDescriptionWidth, kLevelWidth);
    const bool flush = Trimmed(level).empty() ||
                       !IsPadding(static_cast<unsigned char>(level.front())) ||
                       !IsPadding(static_cast<unsigned char>(level.back()));
    const std::string_view count = bytes_.substr(at + kNameWidth + kDescriptionWidth + kLevelWidth + 1, 2);
    const bool textCount = std::all_of(count.begin(), count.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    return (flush ? 1 : 0) + (textCount ? 0 : 1);
  }

  std::string_view bytes_;
};

// The name a piece starts with, as far as it reads as text.
std::string LeadingName(std::string_view piece) {
  std::string_view field = piece.substr(0, kNameWidth);
  std::size_t end = 0;
  while (end < field.size() && IsTextByte(static_cast<unsigned char>(field[end])) &&
         field.substr(end, 2) != "  ") {
    ++end;
  }
  return std::string(Trimmed(field.substr(0, end)));
}

// How many entries a piece that reads as no record held: about one per
// record's length of bytes that start as a record starts, and one for a
// name followed by its padding however short the piece.
int EntriesIn(std::string_view piece) {
  const auto first = static_cast<unsigned char>(piece.front());
  if (piece.size() >= (kRecord + 1) / 2 && (IsTextByte(first) || first == '\0')) {
    return static_cast<int>((piece.size() + kRecord / 2) / kRecord);
  }
  const std::string_view head = piece.substr(0, kNameWidth);
  const std::size_t padding = head.find_first_of(std::string_view(" \0", 2));
  const bool padded = padding != std::string_view::npos && padding > 0 &&
                      Trimmed(head.substr(padding)).empty() && head.size() - padding >= 2;
  return padded && NameShaped(head) ? 1 : 0;
}

// One record of another length than 115 bytes: a name field, the fixed end,
// and the description whatever its length between them.
RepairGap ReadGap(std::string_view piece, std::size_t offset, int entry,
                  std::vector<CatalogueEntry>& records) {
  RepairGap gap;
  gap.offset = offset;
  gap.size = piece.size();
  gap.firstEntry = entry;
  gap.name = LeadingName(piece);
  if (piece.size() >= kNameWidth + kTail) {
    const std::string_view name = piece.substr(0, kNameWidth);
    const std::string_view description =
        piece.substr(kNameWidth, piece.size() - kNameWidth - kTail);
    const std::string_view tail = piece.substr(piece.size() - kTail);
    if (piece.size() < 2 * kRecord && NameShaped(name) && DescriptionShaped(description) &&
        TailValid(tail)) {
      const std::string_view text = TrimmedRight(description);
      gap.kind = text.size() <= kDescriptionWidth ? RepairGap::Kind::kReread
                                                  : RepairGap::Kind::kCut;
      gap.entries = 1;
      gap.descriptionBytes = text.size();
      std::string record(name);
      record += std::string(text.substr(0, kDescriptionWidth));
      record.resize(kNameWidth + kDescriptionWidth, ' ');
      record += tail;
      records.push_back(DecodeCatalogueRecord(record));
      return gap;
    }
  }
  gap.entries = EntriesIn(piece);
  gap.kind = gap.entries > 0 ? RepairGap::Kind::kLost : RepairGap::Kind::kStray;
  return gap;
}

}  // namespace

bool RecordFieldsValid(std::string_view record) {
  return record.size() == kRecord && TextFieldValid(record.substr(0, kNameWidth)) &&
         TextFieldValid(record.substr(kNameWidth, kDescriptionWidth)) &&
         TailValid(record.substr(kNameWidth + kDescriptionWidth));
}

int CatalogueRepair::LostEntries() const {
  int lost = 0;
  for (const auto& gap : gaps) lost += gap.kind == RepairGap::Kind::kLost ? gap.entries : 0;
  return lost;
}

CatalogueRepair RepairCatalogueBytes(std::string_view bytes) {
  CatalogueRepair repair;
  RecordFinder finder(bytes);
  int entry = 1;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (at + kRecord <= bytes.size() && RecordFieldsValid(bytes.substr(at, kRecord))) {
      repair.records.push_back(DecodeCatalogueRecord(bytes.substr(at, kRecord)));
      at += kRecord;
      ++entry;
      continue;
    }
    const std::size_t next = finder.NextAfter(at);
    const std::string_view piece = bytes.substr(at, next - at);
    RepairGap gap = ReadGap(piece, at, entry, repair.records);
    // A description cut to its field loses text: the record as found is kept too.
    if (gap.kind != RepairGap::Kind::kReread) repair.rest += piece;
    entry += gap.entries;
    repair.gaps.push_back(std::move(gap));
    at = next;
  }
  return repair;
}

}  // namespace verdax::vxsetup
