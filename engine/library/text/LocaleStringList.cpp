// TLocaleStringList and SameLocaleStringLists: sorted, duplicate-free lists
// ordered and searched by CompareLocaleText under the list's locale, case
// ignored.
#include "engine/library/text/LocaleStringList.h"

#include <algorithm>

#include "engine/library/text/LocaleCollation.h"

namespace kestro {

// Binary search from Low to the end. It keeps going left on a match, so Index
// ends on the first entry that compares equal, or on the insertion place.
// compare(entry) gives the sign of entry against the searched text.
template <typename Compare>
bool TLocaleStringList::Search(int Low, int& Index, Compare compare) const {
  // A negative Low counts as 0. When Low is at or past Count(), the loop never runs and Index
  // comes back as Low with nothing found.
  int low = std::max(Low, 0);
  int high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const int c = compare(Entries[static_cast<std::size_t>(mid)].Text);
    if (c < 0) {
      low = mid + 1;
    } else {
      // A match also moves high left, so the loop goes on to the first of several equal entries.
      // For "a", "b", "b", "c" and text "b", mid 1 matches, mid 0 is less, and low ends at 1.
      high = mid - 1;
      if (c == 0)
        found = true;
    }
  }
  Index = low;
  return found;
}

bool TLocaleStringList::Find(std::string_view S, int& Index) const {
  return Search(0, Index, [&](const std::string& e) { return CompareLocaleText(Locale, e, S, true); });
}

bool TLocaleStringList::FindWildcard(std::string_view S, int& Index) const {
  return Search(0, Index, [&](const std::string& e) {
    if (e.empty() || e.back() != '*')
      return CompareLocaleText(Locale, e, S, true);
    // Both sides are cut to the text before the "*", so "abc*" meets "abcde" as "abc" against
    // "abc". An S shorter than that is compared whole, and an entry of just "*" equals every S.
    const std::size_t n = e.size() - 1;
    return CompareLocaleText(Locale, std::string_view(e).substr(0, n), S.substr(0, n), true);
  });
}

bool TLocaleStringList::FindPrefix(std::string_view S, int& Index, int N) const {
  const std::size_t n = N > 0 ? static_cast<std::size_t>(N) : 0;
  // Index is passed by value as the start and by reference as the result, so the caller's start is
  // read before it is overwritten.
  return Search(Index, Index, [&](const std::string& e) {
    return CompareLocaleText(Locale, std::string_view(e).substr(0, n), S.substr(0, n), true);
  });
}

int TLocaleStringList::Add(std::string_view S) { return AddObject(S, 0); }

int TLocaleStringList::AddObject(std::string_view S, std::intptr_t Object) {
  int index = 0;
  // On a duplicate the stored entry keeps its own number and the Object passed in is dropped.
  // Otherwise Find has left index at the place that keeps the order.
  if (Find(S, index))
    return index;
  Entries.insert(Entries.begin() + index, TEntry{std::string(S), Object});
  return index;
}

void TLocaleStringList::Delete(int Index) {
  if (Index >= 0 && Index < Count())
    Entries.erase(Entries.begin() + Index);
}

int TLocaleStringList::IndexOf(std::string_view S) const {
  int index = 0;
  return Find(S, index) ? index : -1;
}

void TLocaleStringList::Sort() {
  // The binary searches rely on this order, so it uses the same comparison as Find. Equal entries
  // keep their relative order and none is removed.
  std::stable_sort(Entries.begin(), Entries.end(), [this](const TEntry& a, const TEntry& b) {
    return CompareLocaleText(Locale, a.Text, b.Text, true) < 0;
  });
}

namespace {

template <typename List, typename Size, typename At>
bool SameLists(std::uint32_t locale, const List* a, const List* b, Size size, At at) {
  // With at least one pointer null, a == b holds only when both are.
  if (!a || !b)
    return a == b;
  if (size(*a) != size(*b))
    return false;
  // Entries are compared pairwise by position, so the same texts in a different order make the
  // lists unequal.
  for (std::size_t i = 0; i < size(*a); ++i)
    if (CompareLocaleText(locale, at(*a, i), at(*b, i), true) != 0)
      return false;
  return true;
}

}  // namespace

bool SameLocaleStringLists(std::uint32_t Locale, const TLocaleStringList* List1, const TLocaleStringList* List2) {
  return SameLists(
      Locale, List1, List2, [](const TLocaleStringList& l) { return static_cast<std::size_t>(l.Count()); },
      [](const TLocaleStringList& l, std::size_t i) -> const std::string& { return l[static_cast<int>(i)]; });
}

bool SameLocaleStringLists(std::uint32_t Locale, const std::vector<std::string>* List1,
                           const std::vector<std::string>* List2) {
  return SameLists(
      Locale, List1, List2, [](const std::vector<std::string>& l) { return l.size(); },
      [](const std::vector<std::string>& l, std::size_t i) -> const std::string& { return l[i]; });
}

}  // namespace kestro
