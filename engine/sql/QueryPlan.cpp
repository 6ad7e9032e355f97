// The query plan's text: each line a statement's preparation or execution
// adds is wrapped at 80 columns with CR LF breaks. A line breaks after a
// blank, hyphen or tab (which stays at the end of the line, counted in its
// 80 characters), never inside a quoted text; a word longer than a line
// stays whole; breaks already in the text are kept and start a new count.
#include <string>
#include <string_view>

#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"

namespace kestro {

namespace {

constexpr std::size_t kPlanColumns = 80;
constexpr std::string_view kLineBreak = "\r\n";

bool IsBreakChar(char c) { return c == ' ' || c == '-' || c == '\t'; }

// One line without breaks: words (each with the break character after it)
// go onto a line while it stays within the columns.
void WrapLine(std::string_view line, std::string& wrapped) {
  std::string current;
  std::size_t wordStart = 0;
  char quote = 0;
  auto addWord = [&](std::string_view word) {
    if (!current.empty() && current.size() + word.size() > kPlanColumns) {
      wrapped.append(current);
      wrapped.append(kLineBreak);
      current.clear();
    }
    current.append(word);
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\'' || c == '"') {
      if (quote == c)
        quote = 0;
      else if (quote == 0)
        quote = c;
    } else if (quote == 0 && IsBreakChar(c)) {
      addWord(line.substr(wordStart, i + 1 - wordStart));
      wordStart = i + 1;
    }
  }
  if (wordStart < line.size())
    addWord(line.substr(wordStart));
  wrapped.append(current);
}

std::string WrapPlanText(std::string_view text) {
  std::string wrapped;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(kLineBreak, start);
    WrapLine(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), wrapped);
    if (end == std::string_view::npos)
      break;
    wrapped.append(kLineBreak);
    start = end + kLineBreak.size();
  }
  return wrapped;
}

}  // namespace

void TDataQuery::AddPlanLine(std::string_view text) {
  if (!Statement)
    return;
  Statement->PlanText().push_back(WrapPlanText(text));
}

}  // namespace kestro
