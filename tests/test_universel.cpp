// The universal tags of a tag set: every Brown tag of the default tag set against a
// hand list, the corpus's combinations, and the choice between a Brown set, a set
// already universal and any other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "universel.h"

namespace {

// One expectation, a tag and the universal name it must give. Null rows belong only in the second
// table, as the loop over the first demands a result for each tag.
struct paire {
  const char *tag;
  const char *upos;  // null: no universal tag
};

TEST(Universel, EveryBrownTagOfTheDefaultSet) {
  const paire cas[] = {
      {"ZTRM", "X"},    {"AT", "DET"},     {"NP", "PROPN"},   {"NN", "NOUN"},    {"JJ", "ADJ"},     {"VBD", "VERB"},
      {"NR", "NOUN"},   {"IN", "ADP"},     {"NP$", "PROPN"},  {"``", "PUNCT"},   {"''", "PUNCT"},   {"CS", "SCONJ"},
      {"DTI", "DET"},   {"NNS", "NOUN"},   {".", "PUNCT"},    {"RBR", "ADV"},    {",", "PUNCT"},    {"WDT", "DET"},
      {"HVD", "AUX"},   {"VBZ", "VERB"},   {"CC", "CCONJ"},   {"BEDZ", "AUX"},   {"VBN", "VERB"},   {"BEN", "AUX"},
      {"TO", "PART"},   {"VB", "VERB"},    {"RB", "ADV"},     {"DT", "DET"},     {"PPS", "PRON"},   {"DOD", "AUX"},
      {"AP", "ADJ"},    {"BER", "AUX"},    {"HV", "AUX"},     {"DTS", "DET"},    {"VBG", "VERB"},   {"PPO", "PRON"},
      {"QL", "ADV"},    {"JJT", "ADJ"},    {"ABX", "DET"},    {"WRB", "ADV"},    {"CD", "NUM"},     {"MD", "AUX"},
      {"BE", "AUX"},    {"JJR", "ADJ"},    {"NN$", "NOUN"},   {"BEZ", "AUX"},    {"HVZ", "AUX"},    {"ABN", "DET"},
      {"PN", "PRON"},   {"PPSS", "PRON"},  {"PP$", "PRON"},   {"DO", "AUX"},     {"WPS", "PRON"},   {"*", "PART"},
      {"EX", "PRON"},   {":", "PUNCT"},    {"(", "PUNCT"},    {")", "PUNCT"},    {"NPS", "PROPN"},  {"JJS", "ADJ"},
      {"RP", "ADP"},    {"OD", "ADJ"},     {"--", "PUNCT"},   {"BEG", "AUX"},    {"BED", "AUX"},    {"DOZ", "AUX"},
      {"NR$", "NOUN"},  {"DOD*", "AUX"},   {"PPL", "PRON"},   {"BEDZ*", "AUX"},  {"MD*", "AUX"},    {"NNS$", "NOUN"},
      {"'", "PUNCT"},   {"PPLS", "PRON"},  {"WPO", "PRON"},   {"ABL", "ADV"},    {"DT$", "DET"},    {"HVN", "AUX"},
      {"HVG", "AUX"},   {"DTX", "CCONJ"},  {"BEM", "AUX"},    {"RBT", "ADV"},    {"NPS$", "PROPN"}, {"WP$", "PRON"},
      {"UH", "INTJ"},   {"DO*", "AUX"},    {"DOZ*", "AUX"},   {"QLP", "ADV"},    {"PP$$", "PRON"},  {"AP$", "ADJ"},
      {"HVD*", "AUX"},  {"BEZ*", "AUX"},   {"CD$", "NUM"},    {"BER*", "AUX"},   {"PN$", "PRON"},   {"BED*", "AUX"},
      {"HVZ*", "AUX"},  {"WQL", "ADV"},    {"RB$", "ADV"},    {"RN", "ADV"},     {"NRS", "NOUN"},   {"NIL", "X"},
      {"HV*", "AUX"},   {"JJ$", "ADJ"},    {"BEM*", "AUX"},
  };
  // Catches a row lost or added by accident, but not a duplicate that takes the place of another
  // tag.
  EXPECT_EQ(std::size(cas), 105u);
  for (const paire &c : cas) {
    const char *u = universel_brown(c.tag);
    // A null result ends the whole test here, before it can reach est_universel; the tags after it
    // are then not checked.
    ASSERT_NE(u, nullptr) << c.tag;
    EXPECT_STREQ(u, c.upos) << c.tag;
    // Guards the hand list too: a misspelt universal name present both there and in the mapping
    // would pass the comparison above but fail here.
    EXPECT_TRUE(est_universel(u)) << c.tag;
  }
}

// Checks how a compound tag is reduced. Case is ignored, and the first part of a contraction
// decides: "WDT+BER" gives DET. The later parts must still be known tags, so adding "+PP" gives
// null. A foreign prefix outranks what follows it, hence X for "fw-in+nn". A universal name such
// as "NOUN" is not accepted as a Brown tag.
TEST(Universel, TagsAsTheCorpusWritesThem) {
  const paire cas[] = {
      // Case, title, heading and cited-word suffixes, foreign words, contractions.
      {"nn-tl", "NOUN"},      {"NP-HL", "PROPN"},     {"jj-tl-hl", "ADJ"},  {"NN-NC", "NOUN"},
      {"FW-NN", "X"},         {"fw-in+nn", "X"},      {"FW-NN-TL", "X"},    {"PPS+BEZ", "PRON"},
      {"ppss+md", "PRON"},    {"VB+PPO", "VERB"},     {"MD+HV", "AUX"},     {"NN+BEZ-TL", "NOUN"},
      {"WDT+BER+PP", nullptr}, {"WDT+BER", "DET"},    {"VBG*", "VERB"},
      // No tag at all.
      {"", nullptr},          {"XYZ", nullptr},       {"NOUN", nullptr},    {"NN+", nullptr},
      {"+NN", nullptr},       {"FW-", nullptr},       {"-TL", nullptr},     {"**", nullptr},
  };
  for (const paire &c : cas) {
    const char *u = universel_brown(c.tag);
    if (c.upos == nullptr) {
      // The message is built only on failure, when u is not null, so streaming it is valid.
      EXPECT_EQ(u, nullptr) << c.tag << " gives " << u;
    } else {
      ASSERT_NE(u, nullptr) << c.tag;
      EXPECT_STREQ(u, c.upos) << c.tag;
    }
  }
}

// A set must fit one reading as a whole. ZTRM fits both: it becomes X in a Brown set and keeps its
// name in a universal one.
TEST(Universel, BrownSetsAreMappedUniversalSetsKept) {
  const char *brown[] = {"ZTRM", "AT", "NN", "VBZ", "."};
  const char *upos[] = {"ZTRM", "DET", "NOUN", "VERB", "PUNCT", "SYM"};
  // Mixed set: DET rules out the Brown reading and NN the universal one.
  const char *autre[] = {"ZTRM", "DET", "NN"};
  const char *inconnu[] = {"ZTRM", "N", "V"};
  std::vector<const char *> noms;
  std::string erreur;
  ASSERT_TRUE(noms_universels(brown, 5, &noms, &erreur));
  // Copied into strings so that the text is compared, not the addresses.
  EXPECT_EQ(std::vector<std::string>(noms.begin(), noms.end()),
            (std::vector<std::string>{"X", "DET", "NOUN", "VERB", "PUNCT"}));
  // noms still holds the five Brown results, which this call must replace rather than extend.
  ASSERT_TRUE(noms_universels(upos, 6, &noms, &erreur));
  // Compares pointers: an equal text stored elsewhere would fail.
  for (int c = 0; c < 6; c++) EXPECT_EQ(noms[c], upos[c]);  // the model's own names
  noms.assign(1, "kept");
  // The order matters, since the message checked after the loop is the one left by the last set.
  for (auto *ensemble : {autre, inconnu}) {
    EXPECT_FALSE(noms_universels(ensemble, 3, &noms, &erreur));
    EXPECT_EQ(noms, std::vector<const char *>{"kept"});
  }
  // Each reading reports its first misfit: ZTRM passes both, N fails both, and V is not mentioned.
  EXPECT_EQ(erreur, "\"N\" is no Brown tag and \"N\" no universal one");
}

}  // namespace
