// What the text library writes for people and XML tools: the escaping of corpus text in
// the HTML page, the heat map's cells and their exact titles, the quoting of text in
// the tools' messages.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "bilan.h"
#include "citation.h"
#include "rapport_html.h"

namespace {

const std::string FFFD = "\xef\xbf\xbd";

TEST(EchappeXml, EveryCharacterXmlCannotCarryRaw) {
  struct cas {
    std::string entree, attendu;
  } const table[] = {
      {"&<>\"'", "&amp;&lt;&gt;&quot;&#39;"},
      {"a&&b", "a&amp;&amp;b"},
      {"tab\tline\n", "tab\tline\n"},
      {"\r", FFFD},
      {std::string("a\0b", 3), "a" + FFFD + "b"},
      {"\x01\x1f", FFFD + FFFD},
      {"\x7f", "\x7f"},                                   // DEL is an XML character
      {"\xc2\x85", "\xc2\x85"},                           // U+0085 as well
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},         // été
      {"\xef\xbf\xbd", FFFD},                             // U+FFFD itself
      {"\xef\xbf\xbe", FFFD},                             // U+FFFE, one character
      {"\xef\xbf\xbf", FFFD},                             // U+FFFF
      {"\xef\xbf\xbex\xef\xbf\xbf", FFFD + "x" + FFFD},
      {"\xef\xbf\xbc", "\xef\xbf\xbc"},                   // U+FFFC is allowed
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},           // U+1F600
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},           // U+10FFFF
      {"\xff", FFFD},                                     // not UTF-8: one per byte
      {"\xed\xa0\x80", FFFD + FFFD + FFFD},               // a surrogate
      {"\xc0\xaf", FFFD + FFFD},                          // overlong
      {"\xf4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},    // past U+10FFFF
      {"\xe2\x82", FFFD + FFFD},                          // cut short
  };
  for (const cas &c : table) EXPECT_EQ(echappe_xml(c.entree), c.attendu) << c.entree;
}

// The <g> of a heat-map cell whose title is titre: what its count reads, or "" when the
// cell shows no count (0), or "absent" when there is no such cell.
std::string compte_de_la_cellule(const std::string &page, const std::string &titre) {
  std::string debut = "<g><title>" + titre + "</title><rect ";
  size_t p = page.find(debut);
  if (p == std::string::npos) return "absent";
  size_t fin = page.find("</g>", p);
  std::smatch m;
  std::string g = page.substr(p, fin - p);
  if (!std::regex_search(g, m, std::regex("<text class=\"compte[^\"]*\"[^>]*>([^<]*)</text>$"))) return "";
  return m[1];
}

TEST(RapportHtml, HeatMapCellsOfAThousandAndMore) {
  // Gold A: 17600 right. Gold B: 1234 right, 1066 given A, 1 given Z (no gold tag).
  // Gold C: 999 right, 1000 given B, 9 given A.
  bilan b;
  b.nom = "r";
  auto tag = [&](const char *t, long gold, long donne, long justes) { b.par_tag[t] = compte_tag{gold, donne, justes}; };
  tag("A", 17600, 17600 + 1066 + 9, 17600);
  tag("B", 1234 + 1066 + 1, 1234 + 1000, 1234);
  tag("C", 999 + 1000 + 9, 999, 999);
  tag("Z", 0, 1, 0);
  b.confusions[{"B", "A"}] = 1066;
  b.confusions[{"B", "Z"}] = 1;
  b.confusions[{"C", "B"}] = 1000;
  b.confusions[{"C", "A"}] = 9;
  b.mots = 17600 + 2301 + 2008;
  b.justes = 17600 + 1234 + 999;
  const std::string page = page_rapport_html({b}, "gold", "dico");
  struct cas {
    const char *titre, *compte;
  } const table[] = {
      {"r: gold A, given A: 17600", "18k"},  // 17.6k rounds to 18k
      {"r: gold B, given B: 1234", "1.2k"},
      {"r: gold B, given A: 1066", "1.1k"},
      {"r: gold B, given another tag: 1", "1"},
      {"r: gold C, given C: 999", "999"},
      {"r: gold C, given B: 1000", "1.0k"},
      {"r: gold C, given A: 9", "9"},
      {"r: gold A, given B: 0", ""},
      {"r: gold A, given another tag: 0", ""},
  };
  for (const cas &c : table) EXPECT_EQ(compte_de_la_cellule(page, c.titre), c.compte) << c.titre;
}

TEST(Citation, ControlBytesAreShownAndLongTextCut) {
  struct cas {
    std::string entree, attendu;
  } const table[] = {
      {"NN\r", "\"NN\\r\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"a\tb", "\"a\tb\""},  // a tab reads as one
      {"\n\v\f", "\"\\n\\v\\f\""},
      {"\x01\x1b\x7f", "\"\\x01\\x1b\\x7f\""},
      {"\xc3\xa9\xff", "\"\xc3\xa9\xff\""},
      {std::string(80, 'x'), "\"" + std::string(80, 'x') + "\""},
      {std::string(81, 'x'), "\"" + std::string(80, 'x') + "...\""},
      {std::string(79, 'x') + "\r\r", "\"" + std::string(79, 'x') + "\\r...\""},
  };
  for (const cas &c : table) EXPECT_EQ(cite(c.entree), c.attendu);
}

}  // namespace
