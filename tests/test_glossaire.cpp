// The meanings of the Brown tags (glossaire_brown.h): every tag of the data files' tag set
// has one, the corpus's compound tags are read from their parts, and docs/tags.md says
// the same as the program, with the universal tag of universel.h beside each.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "glossaire_brown.h"
#include "universel.h"

namespace {

// The tags prepare_corpus gives the Brown corpus (data/brown.tagset), written out here so
// that the test needs no corpus.
const char *const TAGS_BROWN =
    "ZTRM AT NP NN JJ VBD NR IN NP$ `` '' CS DTI NNS . RBR , WDT HVD VBZ CC BEDZ VBN BEN TO VB RB DT PPS DOD AP "
    "BER HV DTS VBG PPO QL JJT ABX WRB CD MD BE JJR NN$ BEZ HVZ ABN PN PPSS PP$ DO WPS * EX : ( ) NPS JJS RP OD -- "
    "BEG BED DOZ NR$ DOD* PPL BEDZ* MD* NNS$ ' PPLS WPO ABL DT$ HVN HVG DTX BEM RBT NPS$ WP$ UH DO* DOZ* QLP PP$$ "
    "AP$ HVD* BEZ* CD$ BER* PN$ BED* HVZ* WQL RB$ RN NRS NIL HV* JJ$ BEM*";

std::string sans_echappements(std::string s) {
  s = std::regex_replace(s, std::regex("&lt;"), "<");
  s = std::regex_replace(s, std::regex("&gt;"), ">");
  return std::regex_replace(s, std::regex("\\\\([|*`$])"), "$1");
}

}  // namespace

TEST(GlossaireBrown, EveryTagOfTheTagSetOnceWithAMeaning) {
  std::set<std::string> glossaire;
  for (const sens_tag &s : glossaire_brown()) {
    EXPECT_TRUE(glossaire.insert(s.tag).second) << s.tag << " twice";
    EXPECT_GT(std::string(s.sens).size(), 1u) << s.tag;
    EXPECT_EQ(sens_brown(s.tag), s.sens);
    EXPECT_NE(universel_brown(s.tag), nullptr) << s.tag;  // the universal table knows it too
  }
  std::istringstream tags(TAGS_BROWN);
  std::set<std::string> tagset;
  for (std::string t; tags >> t;) tagset.insert(t);
  EXPECT_EQ(glossaire, tagset);
}

TEST(GlossaireBrown, CompoundTagsReadFromTheirParts) {
  const struct {
    const char *tag, *sens;
  } cas[] = {
      {"nn", "common noun, singular or mass: time, man, world; also Dr. and $1"},  // case ignored
      {"NN-TL", "common noun, singular or mass, in a title"},
      {"JJ-HL", "adjective, in a heading"},
      {"NP-TL-HL", "proper noun, singular, in a title, in a heading"},
      {"NN-NC", "common noun, singular or mass, cited as a word"},
      {"FW-NN", "foreign word, as common noun, singular or mass"},
      {"FW-IN-TL", "foreign word, as preposition, in a title"},
      {"PPS+BEZ", "contraction of third person singular pronoun as a subject and is"},
      {"PPSS+MD", "contraction of other personal pronoun as a subject and modal auxiliary"},
      {"VB*", "verb, base form, with not"},  // a starred form the tag set does not hold
      {"BEZ*", "isn't"},                      // one it holds
      {"XYZ", ""},
      {"", ""},
      {"FW-", ""},
      {"NN+", ""},
      {"+NN", ""},
      {"NN+XYZ", ""},
      {"-TL", ""},
      {"**", ""},
  };
  for (const auto &c : cas) EXPECT_EQ(sens_brown(c.tag), c.sens) << c.tag;
}

TEST(GlossaireBrown, DocsTagsSaysWhatTheProgramSays) {
  std::ifstream f(DOCS_TAGS);
  ASSERT_TRUE(f) << DOCS_TAGS;
  std::set<std::string> vus;
  // | `TAG` | meaning | examples | UPOS |
  const std::regex ligne("^\\| (`` (.+) ``|`([^`]+)`) \\| (.*) \\| (.*) \\| ([A-Z]*) \\|$");
  for (std::string l; std::getline(f, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, ligne)) continue;
    const std::string tag = m[2].matched ? m[2].str() : m[3].str();
    SCOPED_TRACE(tag);
    EXPECT_TRUE(vus.insert(tag).second);
    EXPECT_EQ(sans_echappements(m[4]), sens_brown(tag));
    EXPECT_FALSE(m[5].str().empty());
    const char *u = universel_brown(tag);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(m[6].str(), u);
  }
  std::set<std::string> glossaire;
  for (const sens_tag &s : glossaire_brown()) glossaire.insert(s.tag);
  EXPECT_EQ(vus, glossaire);
}
