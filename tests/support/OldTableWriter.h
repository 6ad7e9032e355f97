// Builds the files of a table in one of the engine's old formats (version
// codes 0 to 5), plain or scrambled, byte by byte from the old layouts: the
// 127-byte data header, 265- or 768-byte field definitions, old record
// values (auto-increment without a null byte, BLOB byte offsets, scaled
// decimals), the 2560- or 4096-byte index header and the old BLOB file. The
// offsets are written out here on purpose, apart from the engine's reader,
// so that the tests pin them. Only the scrambling pairs are shared.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/maintenance/OldTableFormat.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/KeyEncoding.h"
#include "engine/library/text/NumericHelpers.h"

namespace qv7test {

// One field of the old table. Its number isn't kept here: Build numbers the fields from 1 in list
// order. Name has room for 30 characters, since its length byte stands at 2 of the definition and
// the next text begins at 33; MinText, MaxText and DefaultText have 50 each.
struct TOldFieldSpec {
  std::string Name;
  std::uint8_t Type = kestro::dtString;
  std::uint8_t SubType = 0;
  std::uint8_t Size = 0;
  // For a version 5 BCD this also steers how the value is encoded, not just what the definition
  // says.
  std::uint8_t Decimals = 0;
  bool Required = false;
  // Written from version 4 on; older definitions have no place for it.
  std::uint8_t CharCase = 0;
  std::string MinText, MaxText, DefaultText;
};

// One index definition, taken as given: nothing is worked out or checked against the fields.
// Fields holds field numbers, counted from 1.
struct TOldIndexSpec {
  std::string Name;
  std::vector<std::int16_t> Fields;
  bool Unique = true;
  bool Descending = false;
  bool CaseInsensitive = false;
  std::uint8_t Compression = 0;
  // Versions 0 to 2 keep one byte of it, so 300 would be stored as 44.
  std::uint16_t KeyLength = 0;
};

// One value of a record in its old form: a String's text, an Integer's or
// SmallInt's decimal text, a BCD's scaled decimal (versions 0 to 4) or its
// value in ten-thousandths (version 5, stored in today's BCD form) as
// decimal text, a BLOB's contents. No value: NULL.
using TOldValue = std::optional<std::string>;

// Values follow the order of the table's fields. A list shorter than the fields leaves the rest
// NULL.
struct TOldRecord {
  std::int32_t RecordID = 0;
  std::vector<TOldValue> Values;
  bool Deleted = false;
};

struct TOldTableSpec {
  std::uint8_t Version = 5;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  // Written at offset 0 of all three files, so they agree with each other.
  std::int32_t ChangeCounter = 7;
  // Includes the 18-byte header of each block, so it must be larger than 18; 64 leaves 46 bytes
  // for contents.
  std::int32_t BlobBlockSize = 64;
  std::uint16_t Language = 0;
  std::uint16_t Sort = 0;
  std::int16_t UserMajor = 0;
  std::uint16_t UserMinor = 0;
  std::int32_t LastID = 0;
  std::uint8_t LastWrite[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<TOldFieldSpec> Fields;
  std::vector<TOldIndexSpec> Indexes;  // the primary first
  // Sets a flag in the index header of versions 3 to 5 and nothing else; Indexes is written as it
  // stands.
  bool NoPrimary = false;
  // Version 5: the text index's fields and its parameter stream (written on
  // a chain of pages starting at page 2, page 1 being left unused).
  std::vector<std::int16_t> TextFields;
  // Ignored for versions below 5.
  std::vector<std::uint8_t> TextParams;
  std::vector<TOldRecord> Records;
};

// The three files of an old table.
struct TOldTableFiles {
  std::vector<std::uint8_t> Data, Index, Blob;
  // The byte offset each record's BLOB fields point at (0 for none), in
  // field order, as written.
  std::vector<std::vector<std::uint32_t>> BlobOffsets;
};

class TOldTableWriter {
public:
  // True for versions 0 to 2, which use the smaller field definitions, index header and index
  // definitions. BLOB references, BLOB identifiers and decimals change at other versions and are
  // tested for separately.
  static bool ShortForm(std::uint8_t version) { return version <= 2; }

  // Bytes a field takes in an old record.
  static std::int32_t Width(const TOldFieldSpec& f, std::uint8_t version) {
    using namespace kestro;
    // The value alone, with no null byte before it. Build's bare test must name the same case, or
    // the value would be written one byte off.
    if (version <= 2 && f.Type == dtInteger && f.SubType == stAutoInc)
      return 4;
    // A null byte and a four-byte reference; from version 4 a four-byte identifier follows, which
    // makes 9.
    if (f.Type == dtBlob)
      return version <= 3 ? 5 : 9;
    if (f.Type == dtBCD && version <= 4)
      return 9;
    return 1 + RecordValueSize(f.Type, f.SubType, f.Size);
  }

  // Lays the fields out one after another from 9, behind the deleted flag at 0 and the record ID
  // at 5 to 8. In version 2 an auto-increment and then a BLOB get offsets 9 and 13, and recordSize
  // becomes 18.
  static std::vector<std::int32_t> Offsets(const TOldTableSpec& s, std::int32_t& recordSize) {
    std::vector<std::int32_t> offsets;
    std::int32_t offset = 9;
    for (const TOldFieldSpec& f : s.Fields) {
      offsets.push_back(offset);
      offset += Width(f, s.Version);
    }
    recordSize = offset;
    return offsets;
  }

  // Stores a length byte and then the characters, without a terminator. The caller must have room
  // for one byte more than the text, and the length must fit a byte.
  static void Text(std::uint8_t* at, const std::string& text) {
    at[0] = static_cast<std::uint8_t>(text.size());
    std::memcpy(at + 1, text.data(), text.size());
  }

  // The count is passed on as 16 bits, so one call may cover at most 65535 bytes. Callers fill a
  // piece completely before scrambling it.
  static void ScrambleData(std::uint8_t* at, std::size_t count, bool encrypted) {
    if (encrypted)
      kestro::ScrambleBuffer(at, static_cast<std::uint16_t>(count), kestro::kOldDataScrambleA,
                             kestro::kOldDataScrambleB);
  }

  // Builds all three files in memory. Records come first because storing their BLOBs yields the
  // references they hold; only then are the block count and last identifier known that the headers
  // need.
  static TOldTableFiles Build(const TOldTableSpec& s) {
    using namespace kestro;
    TOldTableFiles files;
    const std::uint8_t v = s.Version;
    std::int32_t recordSize = 0;
    const std::vector<std::int32_t> offsets = Offsets(s, recordSize);
    std::int32_t blobFields = 0;
    for (const TOldFieldSpec& f : s.Fields)
      blobFields += f.Type == dtBlob ? 1 : 0;

    // The BLOB file: each value a chain of whole blocks.
    const std::int32_t size = s.BlobBlockSize;
    std::vector<std::uint8_t>& blob = files.Blob;
    blob.assign(512, 0);
    std::int32_t blocks = 0;
    std::int32_t identifier = 0;
    // Blocks count from 1 behind the 512-byte header: with 64-byte blocks, block 3 starts at 512 +
    // 2 * 64 = 640.
    const auto blockOffset = [&](std::int32_t n) { return std::uint32_t(512 + (n - 1) * size); };
    // Neighbouring blocks are named by byte offset up to version 4 and by block number in version
    // 5; 0 marks either end of the chain.
    const auto link = [&](std::int32_t n) -> std::uint32_t { return n == 0 ? 0 : v <= 4 ? blockOffset(n) : n; };
    const auto putBlob = [&](const std::string& value, std::int32_t id) -> std::int32_t {
      const std::int32_t room = size - 18;
      // Rounds up, but gives at least one block, so an empty value still has something to point at
      // and stays distinct from NULL. With 46 bytes of room, 100 bytes take 3 blocks holding 46,
      // 46 and 8.
      const std::int32_t count = std::max<std::int32_t>(1, (static_cast<std::int32_t>(value.size()) + room - 1) / room);
      const std::int32_t first = blocks + 1;
      for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t n = first + i;
        std::vector<std::uint8_t> b(static_cast<std::size_t>(size), 0);
        StoreLE<std::uint32_t>(b.data() + 0, i == 0 ? 0 : link(n - 1));
        StoreLE<std::uint32_t>(b.data() + 4, i + 1 == count ? 0 : link(n + 1));
        const std::size_t from = std::size_t(i) * room;
        // The inner min keeps the unsigned subtraction from wrapping below zero.
        const std::size_t used = std::min<std::size_t>(room, value.size() - std::min(value.size(), from));
        StoreLE<std::uint16_t>(b.data() + 8, static_cast<std::uint16_t>(used));
        StoreLE<std::int32_t>(b.data() + 10, id);
        // Only the first block carries the length of the whole value.
        StoreLE<std::int32_t>(b.data() + 14, i == 0 ? static_cast<std::int32_t>(value.size()) : 0);
        if (used > 0)
          std::memcpy(b.data() + 18, value.data() + from, used);
        // Header and contents are scrambled as two pieces, the unused tail of the block included.
        ScrambleData(b.data(), 18, s.Encrypted);
        ScrambleData(b.data() + 18, b.size() - 18, s.Encrypted);
        blob.insert(blob.end(), b.begin(), b.end());
      }
      blocks += count;
      return first;
    };

    // Records.
    std::vector<std::uint8_t> records;
    for (std::size_t r = 0; r < s.Records.size(); ++r) {
      const TOldRecord& rec = s.Records[r];
      // Starting from zeros makes a skipped field NULL, because its null byte stays 0.
      std::vector<std::uint8_t> image(static_cast<std::size_t>(recordSize), 0);
      image[0] = rec.Deleted ? 1 : 0;
      StoreLE<std::int32_t>(image.data() + 5, rec.RecordID);
      std::vector<std::uint32_t> references;
      std::int32_t blobPosition = 0;
      for (std::size_t i = 0; i < s.Fields.size(); ++i) {
        const TOldFieldSpec& f = s.Fields[i];
        std::uint8_t* at = image.data() + offsets[i];
        const TOldValue& value = i < rec.Values.size() ? rec.Values[i] : TOldValue{};
        if (f.Type == dtBlob) {
          ++blobPosition;
          std::uint32_t reference = 0;
          if (value) {
            // From version 4 identifiers count up from 1 across the whole table, in the order the
            // values are written. Older versions have none.
            const std::int32_t id = v <= 3 ? 0 : ++identifier;
            const std::int32_t first = putBlob(*value, id);
            // The first value gets 512 up to version 4 and 1 in version 5. BlobOffsets records
            // this same number, so for version 5 it holds block numbers.
            reference = v <= 4 ? blockOffset(first) : std::uint32_t(first);
            at[0] = 1;
            StoreLE<std::uint32_t>(at + 1, reference);
            if (v >= 4)
              StoreLE<std::int32_t>(at + 5, id);
          }
          references.push_back(reference);
          continue;
        }
        // Must match the first case of Width. Without a null byte, a missing value reads simply as
        // 0.
        const bool bare = v <= 2 && f.Type == dtInteger && f.SubType == stAutoInc;
        if (!value)
          continue;
        std::uint8_t* into = bare ? at : at + 1;
        if (!bare)
          at[0] = 1;
        switch (f.Type) {
          case dtString:
            // Longer text is cut to the field's size; shorter text is followed by the zeros of the
            // image.
            std::memcpy(into, value->data(), std::min<std::size_t>(value->size(), f.Size));
            break;
          case dtInteger:
            StoreLE<std::int32_t>(into, std::stoi(*value));
            break;
          case dtSmallInt:
            StoreLE<std::int16_t>(into, static_cast<std::int16_t>(std::stoi(*value)));
            break;
          // Up to version 4 the scaled number is stored directly as eight bytes. Version 5 takes
          // ten-thousandths, so 12.5 is given as "125000".
          case dtBCD:
            if (v <= 4)
              StoreLE<std::int64_t>(into, std::stoll(*value));
            else
              CurrencyToBcd(f.Decimals, into, std::stoll(*value));
            break;
          // Other types get their null byte set and a value of zeros.
          default:
            break;
        }
      }
      files.BlobOffsets.push_back(references);
      ScrambleData(image.data(), image.size(), s.Encrypted);
      records.insert(records.end(), image.begin(), image.end());
    }
    // The position just past the last block: after three 64-byte blocks 704, or block number 4 in
    // version 5. Without BLOBs it is 512 or 1.
    if (v <= 4) {
      StoreLE<std::uint32_t>(blob.data() + 13, blockOffset(blocks + 1));
    } else {
      StoreLE<std::int32_t>(blob.data() + 13, blocks + 1);
    }
    StoreLE<std::int32_t>(blob.data() + 0, s.ChangeCounter);

    // The data file: header, definitions, records.
    std::vector<std::uint8_t>& data = files.Data;
    data.assign(127, 0);
    StoreLE<std::int32_t>(data.data() + 0, s.ChangeCounter);
    StoreLE<std::int32_t>(data.data() + 4, s.BlobBlockSize);
    data[8] = v;
    StoreLE<std::int32_t>(data.data() + 9, 0);
    // One more than the records written, deleted ones included; 1 for an empty table.
    StoreLE<std::int32_t>(data.data() + 13, static_cast<std::int32_t>(s.Records.size()) + 1);
    StoreLE<std::int32_t>(data.data() + 17, s.LastID);
    StoreLE<std::uint16_t>(data.data() + 21, static_cast<std::uint16_t>(recordSize));
    StoreLE<std::uint16_t>(data.data() + 23, static_cast<std::uint16_t>(s.Fields.size()));
    StoreLE<std::uint16_t>(data.data() + 25, static_cast<std::uint16_t>(blobFields));
    std::memcpy(data.data() + 27, s.LastWrite, 8);
    // The description has room for 50 characters before the flag at 86, the password for 15 before
    // the language at 103.
    Text(data.data() + 35, s.Description);
    data[86] = s.Encrypted ? 1 : 0;
    Text(data.data() + 87, s.Password);
    // Only the two text areas are scrambled. The flag between them stays plain, as do the version
    // and the sizes, so a reader can tell how to go on.
    if (s.Encrypted) {
      kestro::ScrambleBuffer(data.data() + 35, 51, kestro::kOldHeaderScrambleA, kestro::kOldHeaderScrambleB);
      kestro::ScrambleBuffer(data.data() + 87, 16, kestro::kOldHeaderScrambleA, kestro::kOldHeaderScrambleB);
    }
    StoreLE<std::uint16_t>(data.data() + 103, s.Language);
    StoreLE<std::uint16_t>(data.data() + 105, s.Sort);
    StoreLE<std::int16_t>(data.data() + 107, s.UserMajor);
    StoreLE<std::uint16_t>(data.data() + 109, s.UserMinor);
    // The last identifier given out, 0 when no BLOB was stored.
    if (v >= 4)
      StoreLE<std::int32_t>(data.data() + 112, identifier);
    const bool shortForm = ShortForm(v);
    const std::size_t defSize = shortForm ? 265 : 768;
    for (std::size_t i = 0; i < s.Fields.size(); ++i) {
      const TOldFieldSpec& f = s.Fields[i];
      std::vector<std::uint8_t> d(defSize, 0);
      StoreLE<std::int16_t>(d.data(), static_cast<std::int16_t>(i + 1));
      Text(d.data() + 2, f.Name);
      Text(d.data() + 33, "about " + f.Name);
      d[84] = f.Type;
      d[85] = f.SubType;
      d[86] = f.Size;
      d[87] = f.Decimals;
      // The long form repeats the decimals here, and the members after it stand two bytes further
      // on than in the short form: 88 becomes 90, and the texts move from 92 to 94.
      if (!shortForm)
        d[89] = f.Decimals;
      StoreLE<std::uint16_t>(d.data() + (shortForm ? 88 : 90), static_cast<std::uint16_t>(offsets[i]));
      d[shortForm ? 90 : 92] = f.Required ? 1 : 0;
      if (v >= 4)
        d[93] = f.CharCase;
      const std::size_t texts = shortForm ? 92 : 94;
      Text(d.data() + texts, f.MinText);
      Text(d.data() + texts + 51, f.MaxText);
      Text(d.data() + texts + 102, f.DefaultText);
      ScrambleData(d.data(), d.size(), s.Encrypted);
      data.insert(data.end(), d.begin(), d.end());
    }
    data.insert(data.end(), records.begin(), records.end());

    // The index file: header (definitions from 14) and the parameter pages.
    std::vector<std::uint8_t>& index = files.Index;
    // In the long form 32 index definitions of 120 bytes from 14 end at 3854, before the text
    // index's members, which begin at 3891.
    const std::size_t headerSize = shortForm ? 2560 : 4096;
    const std::size_t indexDefSize = shortForm ? 76 : 120;
    index.assign(headerSize, 0);
    StoreLE<std::int32_t>(index.data(), s.ChangeCounter);
    // Counts the secondary indexes only, leaving out the primary at the front.
    index[13] = static_cast<std::uint8_t>(s.Indexes.empty() ? 0 : s.Indexes.size() - 1);
    for (std::size_t i = 0; i < s.Indexes.size(); ++i) {
      const TOldIndexSpec& x = s.Indexes[i];
      std::uint8_t* d = index.data() + 14 + i * indexDefSize;
      Text(d, x.Name);
      if (shortForm)
        d[31] = static_cast<std::uint8_t>(x.KeyLength);
      else
        StoreLE<std::uint16_t>(d + 31, x.KeyLength);
      // The flags move by one because the long form's key length takes two bytes.
      const std::size_t flags = shortForm ? 32 : 33;
      d[flags] = x.Descending;
      d[flags + 1] = x.CaseInsensitive;
      d[flags + 2] = x.Unique;
      if (!shortForm)
        d[36] = x.Compression;
      d[shortForm ? 35 : 37] = static_cast<std::uint8_t>(x.Fields.size());
      for (std::size_t k = 0; k < x.Fields.size(); ++k)
        StoreLE<std::int16_t>(d + (shortForm ? 36 : 54) + 2 * k, x.Fields[k]);
    }
    std::vector<std::uint8_t> pages;
    if (!shortForm) {
      index[3978] = s.NoPrimary ? 1 : 0;
      if (v == 5) {
        index[3891] = static_cast<std::uint8_t>(s.TextFields.size());
        for (std::size_t k = 0; k < s.TextFields.size(); ++k)
          StoreLE<std::int16_t>(index.data() + 3908 + 2 * k, s.TextFields[k]);
        if (!s.TextParams.empty()) {
          // Page 1 unused, the chain from page 2, 4083 bytes of body each.
          StoreLE<std::int32_t>(index.data() + 3950, 2);
          // Page 1 is filler and stays unscrambled, so a reader that starts there instead of
          // following the start page finds no parameters.
          pages.assign(4096, 0xEE);
          const std::size_t body = 4096 - 13;
          // Rounds up: 5000 bytes take two pages, holding 4083 and 917.
          const std::size_t count = (s.TextParams.size() + body - 1) / body;
          for (std::size_t p = 0; p < count; ++p) {
            std::vector<std::uint8_t> page(4096, 0);
            page[0] = 4;
            // The chain starts at page 2, so entry p is page p + 2 and its successor p + 3; the
            // last page ends the chain with 0.
            StoreLE<std::int32_t>(page.data() + 7, p + 1 < count ? static_cast<std::int32_t>(p + 3) : 0);
            const std::size_t from = p * body;
            std::memcpy(page.data() + 13, s.TextParams.data() + from, std::min(body, s.TextParams.size() - from));
            ScrambleData(page.data(), page.size(), s.Encrypted);
            pages.insert(pages.end(), page.begin(), page.end());
          }
        }
      }
    }
    // Unlike the data header, the index header is scrambled whole, change counter included, so
    // this must follow every store into it. The pages were scrambled one by one already.
    ScrambleData(index.data(), index.size(), s.Encrypted);
    // Behind the 4096-byte header page n starts at n * 4096, so the chain begins at 8192.
    index.insert(index.end(), pages.begin(), pages.end());
    return files;
  }

  // Replaces a file of the same name.
  static void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Writes the files as Base + ".dat", ".idx" and ".blb" (the BLOB file
  // only for a table with BLOB fields).
  static TOldTableFiles Write(const TOldTableSpec& s, const std::string& base) {
    TOldTableFiles files = Build(s);
    WriteFile(base + ".dat", files.Data);
    WriteFile(base + ".idx", files.Index);
    bool blobs = false;
    // Goes by the field definitions, not the values: a table whose BLOBs are all NULL still gets
    // its file, with just the 512-byte header.
    for (const TOldFieldSpec& f : s.Fields)
      blobs = blobs || f.Type == kestro::dtBlob;
    if (blobs)
      WriteFile(base + ".blb", files.Blob);
    return files;
  }
};

}  // namespace qv7test
