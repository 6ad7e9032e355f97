// TLocaleStringList: a string list kept sorted by the collation of its locale
// (case ignored) that ignores duplicates, with binary searches for a whole
// text, a wildcard entry ("abc*") and a prefix. Each entry carries a number
// (word counts and offsets of the full-text index keep theirs there).
// A list belongs to its owner: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class TLocaleStringList {
public:
  // An empty list under locale 0.
  TLocaleStringList() = default;

  std::uint32_t GetLocale() const { return Locale; }
  // Changes the collation of later searches and sorts; does not re-sort.
  void SetLocale(std::uint32_t Value) { Locale = Value; }

  int Count() const { return static_cast<int>(Entries.size()); }
  // Entry Index (0 <= Index < Count()); the reference lives until the list changes.
  const std::string& Strings(int Index) const { return Entries[static_cast<std::size_t>(Index)].Text; }
  const std::string& operator[](int Index) const { return Strings(Index); }
  std::intptr_t Objects(int Index) const { return Entries[static_cast<std::size_t>(Index)].Object; }
  void SetObject(int Index, std::intptr_t Value) { Entries[static_cast<std::size_t>(Index)].Object = Value; }

  // Inserts S at its sorted place with number 0 (or Object) and returns its
  // index; when an entry already equals S (case ignored) nothing is added and
  // that entry's index is returned.
  int Add(std::string_view S);
  int AddObject(std::string_view S, std::intptr_t Object);
  void Delete(int Index);
  void Clear() { Entries.clear(); }
  void SetCapacity(int Capacity) { Entries.reserve(Capacity > 0 ? static_cast<std::size_t>(Capacity) : 0); }
  // Index of the entry equal to S (case ignored), or -1.
  int IndexOf(std::string_view S) const;

  // Re-sorts all entries by the list's locale, case ignored.
  void Sort();

  // Binary search for S, case ignored. True when found, Index the first equal
  // entry; otherwise false and Index the place where S would be inserted.
  bool Find(std::string_view S, int& Index) const;
  // As Find, but an entry ending in "*" equals every S that begins with the
  // entry's text before the "*".
  bool FindWildcard(std::string_view S, int& Index) const;
  // As Find over the entries from Index on, comparing only the first N
  // characters of entry and S (N 0 or less: every entry equals S). Index is
  // the first matching entry, or the insertion place, at least the Index given.
  bool FindPrefix(std::string_view S, int& Index, int N) const;

private:
  struct TEntry {
    std::string Text;
    std::intptr_t Object = 0;
  };
  template <typename Compare>
  bool Search(int Low, int& Index, Compare compare) const;

  std::vector<TEntry> Entries;
  std::uint32_t Locale = 0;
};

// False when exactly one list is given; true when none is; otherwise true when
// both hold equally many entries and each pair at one index is equal under
// Locale with case ignored.
bool SameLocaleStringLists(std::uint32_t Locale, const TLocaleStringList* List1, const TLocaleStringList* List2);
bool SameLocaleStringLists(std::uint32_t Locale, const std::vector<std::string>* List1,
                           const std::vector<std::string>* List2);

}  // namespace kestro
