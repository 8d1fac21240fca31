// etiquette: the cutting of plain text into the corpus's tokens and sentences, the
// three output formats (hostile bytes included), text already in tokens, and errors.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "decoupe.h"
#include "entraine_hmm2.h"
#include "fichier_modele.h"
#include "verifs_decoupe.h"
#include "bigram.h"
#include "cat.h"
#include "dico.h"
#include "enumeration.h"
#include "lecture.h"
#include "harness.h"
#include "universel.h"

namespace {

// Sentences as one string: tokens separated by blanks, sentences by " | ".
std::string en_ligne(const std::string &texte) {
  std::string r;
  for (const auto &phrase : decoupe_texte(texte)) {
    if (!r.empty()) r += " | ";
    for (size_t i = 0; i < phrase.size(); i++) r += (i > 0 ? " " : "") + phrase[i];
  }
  return r;
}

struct cas_decoupe {
  const char *texte;
  const char *attendu;
};

TEST(Decoupe, TokensAndSentencesOfTheCorpus) {
  const cas_decoupe cas[] = {
      // Quotes become `` and ''; a closing quote goes before the mark it follows.
      {"The jury said, \"Only a handful was received.\" Mr. Smith agreed.",
       "The jury said , `` Only a handful was received '' . | Mr. Smith agreed ."},
      {"\"Why?\" he asked.", "`` Why '' ? ? | he asked ."},
      {"\"Go,\" she said, \"now.\"", "`` Go '' , she said , `` now '' ."},
      // '?', '!' and ';' end the sentence and are written twice, as in the corpus.
      {"Did he? He did! It fell; prices rose.", "Did he ? ? | He did ! ! | It fell ; ; | prices rose ."},
      {"What?! No.", "What ? ! ! | No ."},
      // Numbers, possessives and contractions stay whole.
      {"He paid $1,000 at 2:36 for 3.5 tons, 50% more, in the 1960's.",
       "He paid $1,000 at 2:36 for 3.5 tons , 50% more , in the 1960's ."},
      {"I don't know Atlanta's parents' 'em at o'clock.", "I don't know Atlanta's parents' 'em at o'clock ."},
      // Abbreviations and initials keep their '.'; one that ends a sentence is followed
      // by the sentence's own '.'.
      {"The U.S. Army met J. F. Kennedy on Jan. 5, 1961.",
       "The U.S. Army met J. F. Kennedy on Jan. 5 , 1961 ."},
      {"They sold pears, etc. The rest rotted.", "They sold pears , etc. . | The rest rotted ."},
      {"He lives in the U.S.", "He lives in the U.S. ."},
      // A blank line ends a sentence as the end of the text does: a paragraph cut out
      // of a text is cut into the same sentences.
      {"He lives in the U.S.\n\nThey sold pears, etc.\n\nSay no.\n\nIt is No.\n\n",
       "He lives in the U.S. . | They sold pears , etc. . | Say no . | It is No ."},
      {"At 8 p.m. the 24-hr. watch began.", "At 8 p.m. the 24-hr. watch began ."},
      {"See No. 5 and say no. Then go.", "See No. 5 and say no . | Then go ."},
      {"Dr. Smith left. Mrs. Jones stayed.", "Dr. Smith left . | Mrs. Jones stayed ."},
      // Dashes, brackets and hyphenated words.
      {"A well-known--if odd--fact (roughly).", "A well-known -- if odd -- fact ( roughly ) ."},
      {"(He left.) She stayed.", "( He left . ) | She stayed ."},
      {"The 381(a) rule -- see [2].", "The 381(a) rule -- see [ 2 ] ."},
      {"Wait... what?", "Wait ... what ? ?"},
      // A line end is only a space; a blank line and the end of the text end sentences.
      {"The cat\nsat on\r\nthe mat.", "The cat sat on the mat ."},
      {"A heading\n\n  \t\nThe text", "A heading | The text"},
      // Typographic quotes and dashes of UTF-8.
      {"\xe2\x80\x9cYes,\xe2\x80\x9d she said\xe2\x80\x94twice. It\xe2\x80\x99s late.",
       "`` Yes '' , she said -- twice . | It's late ."},
      {"", ""},
      {" \n\n\t ", ""},
      // "I." is no initial; a quote after an opening bracket opens; a comma stays in a
      // number only between two digits.
      {"So did I. Then we left.", "So did I . | Then we left ."},
      {"He said (\"Yes\") and left.", "He said ( `` Yes '' ) and left ."},
      {"The ages were 5,6,and 7.", "The ages were 5,6 , and 7 ."},
      // A lone CR ends a line as a LF does: two of them make a blank line.
      {"A heading\r\rThe text\rgoes on", "A heading | The text goes on"},
      {"A heading\r\n\r\nThe text", "A heading | The text"},
  };
  for (const cas_decoupe &c : cas) EXPECT_EQ(en_ligne(c.texte), c.attendu) << "text: " << c.texte;
}

// The text's view of each sentence: its tokens in the text's order, each with its
// offsets, as "token@start-end", tokens separated by blanks and sentences by " | ".
std::string du_texte(const std::string &texte) {
  std::string r;
  std::vector<size_t> ordre;
  for (const auto &phrase : decoupe_texte_jetons(texte)) {
    if (!r.empty()) r += " | ";
    ordre_du_texte(phrase, &ordre);
    for (size_t i = 0; i < ordre.size(); i++) {
      const jeton &j = phrase[ordre[i]];
      r += (i > 0 ? " " : "") + j.texte + "@" + std::to_string(j.debut) + "-" + std::to_string(j.fin);
    }
  }
  return r;
}

TEST(Decoupe, TokensOfTheTextInItsOrderWithTheirOffsets) {
  const cas_decoupe cas[] = {
      // No doubled mark, no '.' after a final abbreviation, quotes where they stand.
      {"Is it snowing?", "Is@0-2 it@3-5 snowing@6-13 ?@13-14"},
      {"He said, \"Go.\" Then", "He@0-2 said@3-7 ,@7-8 ``@9-10 Go@10-12 .@12-13 ''@13-14 | Then@15-19"},
      {"What?! No.", "What@0-4 ?@4-5 !@5-6 | No@7-9 .@9-10"},
      {"They sold pears, etc. The rest", "They@0-4 sold@5-9 pears@10-15 ,@15-16 etc.@17-21 | The@22-25 rest@26-30"},
      {"It is No.", "It@0-2 is@3-5 No@6-8 .@8-9"},
      {"See No. 5", "See@0-3 No.@4-7 5@8-9"},
      // A typographic quote, apostrophe or dash: its bytes, whatever its ASCII form.
      {"\xe2\x80\x9cYes,\xe2\x80\x9d she said\xe2\x80\x94twice. It\xe2\x80\x99s",
       "``@0-3 Yes@3-6 ,@6-7 ''@7-10 she@11-14 said@15-19 --@19-22 twice@22-27 .@27-28 | It's@29-35"},
      {"(He left.) Now", "(@0-1 He@1-3 left@4-8 .@8-9 )@9-10 | Now@11-14"},
      {"a\r\nb\rc", "a@0-1 b@3-4 c@5-6"},
  };
  for (const cas_decoupe &c : cas) EXPECT_EQ(du_texte(c.texte), c.attendu) << "text: " << texte_visible(c.texte);
}

TEST(Decoupe, EveryByteOfTheTextInOneToken) {
  // Over several read buffers: the tokens of the text, in order, tile its non-blank
  // bytes, and each one's bytes are its text but for the ASCII forms of quotes and
  // dashes.
  std::string texte;
  const char *morceaux[] = {"He said, \"Go.\"", "Why?!", "U.S.", "etc.", "(see [2].)", "\xe2\x80\x9cso\xe2\x80\x9d",
                            "well--known", "No.", "'em", "1,000", "it\xe2\x80\x99s", "\n\n", "\r", "--", "'tis", "x."};
  for (int k = 0; k < 12000; k++) texte += std::string(morceaux[(k * 7 + k / 5) % 16]) + (k % 3 ? " " : "\t");
  uint64_t fin_precedente = 0;
  std::vector<size_t> ordre;
  for (const auto &phrase : decoupe_texte_jetons(texte)) {
    ordre_du_texte(phrase, &ordre);
    ASSERT_FALSE(ordre.empty());
    for (size_t k : ordre) {
      const jeton &j = phrase[k];
      for (uint64_t b = fin_precedente; b < j.debut; b++) ASSERT_TRUE(est_blanc(texte[b])) << b;
      ASSERT_LT(j.debut, j.fin);
      // The token's bytes with the typographic forms in ASCII, a '"' as the quote.
      std::string octets = texte.substr(j.debut, j.fin - j.debut), ascii;
      for (size_t b = 0; b < octets.size(); b++) {
        std::string r = octets.substr(b, 3);
        const char *forme = r == "\xe2\x80\x9c" ? "``" : r == "\xe2\x80\x9d" ? "''" : r == "\xe2\x80\x99" ? "'" : nullptr;
        if (forme != nullptr) {
          ascii += forme;
          b += 2;
        } else {
          ascii += octets[b];
        }
      }
      if (ascii == "\"") ascii = j.texte == "``" ? "``" : "''";
      ASSERT_EQ(ascii, j.texte) << texte_visible(octets);
      fin_precedente = j.fin;
    }
  }
  for (uint64_t b = fin_precedente; b < texte.size(); b++) ASSERT_TRUE(est_blanc(texte[b]));
}

TEST(Decoupe, OffsetsPastFourGigabytes) {
  // Offsets are counted in 64 bits: a stream taken up 5 GB in.
  const std::string texte = "Is it? Yes.";
  FILE *f = fmemopen(const_cast<char *>(texte.data()), texte.size(), "r");
  ASSERT_NE(f, nullptr);
  decoupeur d;
  initialise_decoupeur(&d, f);
  const uint64_t origine = 5000000000ULL;
  d.lec.origine = origine;
  std::vector<jeton> phrase;
  std::vector<uint64_t> debuts;
  while (lit_phrase(&d, &phrase))
    for (const jeton &j : phrase)
      if (!j.ajoute) debuts.push_back(j.debut - origine);
  fclose(f);
  EXPECT_EQ(debuts, (std::vector<uint64_t>{0, 3, 5, 7, 10}));
}

TEST(Decoupe, SentencesAndRunsAreBounded) {
  // 2,500 words without a mark: sentences of MAX_JETONS_PHRASE tokens; a run longer
  // than MAX_MORCEAU bytes: runs of MAX_MORCEAU bytes, one sentence each; the same
  // bounds for a text in tokens.
  std::string mots;
  for (int k = 0; k < 2500; k++) mots += "w ";
  const std::string long_mot(2 * MAX_MORCEAU + 10, 'x');
  for (bool en_jetons : {false, true}) {
    for (const std::string &texte : {mots, long_mot}) {
      FILE *f = fmemopen(const_cast<char *>(texte.data()), texte.size(), "r");
      ASSERT_NE(f, nullptr);
      decoupeur d;
      initialise_decoupeur(&d, f);
      std::vector<jeton> phrase;
      std::vector<size_t> tailles;
      while (en_jetons ? lit_phrase_jetons(&d, &phrase) : lit_phrase(&d, &phrase))
        tailles.push_back(texte == mots ? phrase.size() : phrase[0].texte.size());
      fclose(f);
      if (texte == mots) {
        EXPECT_EQ(tailles, (std::vector<size_t>{1000, 1000, 500}));
        EXPECT_EQ(d.coupures, 2u);
      } else {
        EXPECT_EQ(tailles, (std::vector<size_t>{MAX_MORCEAU, MAX_MORCEAU, 10}));
      }
    }
  }
}

// A run longer than MAX_MORCEAU bytes is cut before the character that the bound would
// split, so that both runs stay text; bytes that begin no well-formed character are cut
// at the bound itself. From memory (fread) and from a file (read(), where the bound falls
// on a refill of the reader's buffer).
TEST(Decoupe, ALongRunIsCutAtACharacterBoundary) {
  struct cas_coupe {
    std::string texte;
    size_t premier;  // the first run's length
  };
  std::vector<cas_coupe> cas;
  for (const std::string c : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e"})
    for (size_t avant = 0; avant <= c.size(); avant++)  // bytes of c before the bound
      cas.push_back({std::string(MAX_MORCEAU - avant, 'x') + c + "yz", avant == c.size() ? MAX_MORCEAU : MAX_MORCEAU - avant});
  using namespace std::string_literals;
  // No lead byte (C0, a lone continuation byte), or a second byte E0 never takes.
  cas.push_back({std::string(MAX_MORCEAU - 1, 'x') + "\xc0\x80yz", MAX_MORCEAU});
  cas.push_back({std::string(MAX_MORCEAU + 5, '\x80'), MAX_MORCEAU});
  cas.push_back({std::string(MAX_MORCEAU - 2, 'x') + "\xe0\x80\x80yz", MAX_MORCEAU});
  // A character cut by the bound that the text never completes moves all the same.
  cas.push_back({std::string(MAX_MORCEAU - 1, 'x') + "\xe2 yz", MAX_MORCEAU - 1});
  dossier_run d;
  const std::string chemin = d.racine + "/texte";
  for (const cas_coupe &c : cas)
    for (bool par_fichier : {false, true}) {
      SCOPED_TRACE(texte_visible(c.texte.substr(MAX_MORCEAU - 4)) + (par_fichier ? " file" : " memory"));
      std::ofstream(chemin, std::ios::binary) << c.texte;
      FILE *f = par_fichier ? fopen(chemin.c_str(), "rb") : fmemopen(const_cast<char *>(c.texte.data()), c.texte.size(), "r");
      ASSERT_NE(f, nullptr);
      lecteur_morceaux lec;
      initialise_lecteur(&lec, f);
      std::string m, tout;
      std::vector<size_t> tailles;
      uint64_t debut = 0;
      int sauts = 0;
      while (lit_morceau(&lec, &m, &debut, &sauts)) {
        EXPECT_LE(m.size(), MAX_MORCEAU);
        EXPECT_EQ(c.texte.compare(debut, m.size(), m), 0) << "run at " << debut;
        tailles.push_back(m.size());
        tout += m;
      }
      fclose(f);
      ASSERT_GE(tailles.size(), 2u);
      EXPECT_EQ(tailles[0], c.premier);
      std::string sans_blanc = c.texte;
      sans_blanc.erase(std::remove(sans_blanc.begin(), sans_blanc.end(), ' '), sans_blanc.end());
      EXPECT_EQ(tout, sans_blanc);
    }
}

TEST(Decoupe, SeedsAndHostileRunsKeepTheCuttersPromises) {
  // The fuzz target's checks on its seed corpus and on runs that cross the bounds.
  for (const auto &e : std::filesystem::directory_iterator(fixture("../../fuzz/corpus/decoupe")))
    verifs::verifie_decoupe(lit_fichier(e.path().string()));
  std::string s;
  for (const char *motif : {",\"", "a.).)\",\",", "?a", ",,,,\"", "x.)"}) {
    s.clear();
    while (s.size() < 3 * MAX_JETONS_PHRASE) s += motif;
    verifs::verifie_decoupe(s);
    verifs::verifie_decoupe(s + " " + s + ".\n\n" + s);
  }
  // A closing quote that the corpus's order moves over marks stays with them: the
  // sentence before ends where its own bytes end.
  EXPECT_EQ(du_texte("a.).)\",\","), "a.@0-2 )@2-3 .@3-4 )@4-5 ''@5-6 | ,@6-7 ''@7-8 ,@8-9");
}

TEST(Decoupe, HostileBytesAreKeptWhole) {
  // A NUL byte, invalid UTF-8, a token of 200,000 bytes and no final line end.
  std::string long_mot(200000, 'x');
  std::string texte = std::string("a\0b c\xff\xfe.\n", 9) + long_mot + "\x01\x7f";
  auto phrases = decoupe_texte(texte);
  ASSERT_EQ(phrases.size(), 2u);
  EXPECT_EQ(phrases[0], (std::vector<std::string>{std::string("a\0b", 3), "c\xff\xfe", "."}));
  EXPECT_EQ(phrases[1], (std::vector<std::string>{long_mot + "\x01\x7f"}));
}

TEST(Decoupe, SentencesDoNotDependOnReadBoundaries) {
  // Runs longer than the reader's buffer, and a blank line across a buffer boundary.
  std::string texte;
  std::string attendu;
  for (int k = 0; k < 3000; k++) {
    texte += "Word" + std::to_string(k) + " went there. ";
    if (k % 7 == 6) texte += std::string(k, ' ') + "\n" + std::string(k % 50, '\t') + "\n";
  }
  auto phrases = decoupe_texte(texte);
  ASSERT_EQ(phrases.size(), 3000u);
  for (int k = 0; k < 3000; k++)
    EXPECT_EQ(phrases[k], (std::vector<std::string>{"Word" + std::to_string(k), "went", "there", "."}));
}

// --- the command ---------------------------------------------------------------------

// Runs etiquette with the given arguments (already quoted) on the given input.
sortie_outil lance(const dossier_run &d, const std::string &arguments, const std::string &entree) {
  std::string e = d.racine + "/entree";
  {
    std::ofstream f(e, std::ios::binary);
    f << entree;
  }
  return lance_outil(d, ETIQUETTE_BIN, arguments, e);
}

// The small "rapports" model: its readers print reports, none of which may show.
std::string modele(const dossier_run &d) {
  d.copie_fixture("rapports");
  return "--data '" + d.data() + "'";
}

TEST(Etiquette, ThreeFormats) {
  dossier_run d;
  const std::string texte = "The dog runs fast.\n\nHe can";
  sortie_outil r = lance(d, modele(d), texte);
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.erreurs, "");
  EXPECT_EQ(r.sortie, "The/AT dog/NN runs/VB fast/RB ./.\nHe/PPS can/MD\n");
  r = lance(d, modele(d) + " --format columns", texte);
  EXPECT_EQ(r.sortie, "The\tAT\ndog\tNN\nruns\tVB\nfast\tRB\n.\t.\n\nHe\tPPS\ncan\tMD\n\n");
  r = lance(d, modele(d) + " --format=json", texte);
  EXPECT_EQ(r.sortie,
            "[[\"The\",\"AT\"],[\"dog\",\"NN\"],[\"runs\",\"VB\"],[\"fast\",\"RB\"],[\".\",\".\"]]\n"
            "[[\"He\",\"PPS\"],[\"can\",\"MD\"]]\n");
  // Nothing in, nothing out, in every format.
  for (const char *f : {"inline", "columns", "json"}) {
    r = lance(d, modele(d) + " --format " + f, " \n\n ");
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.sortie, "");
  }
}

TEST(Etiquette, TokenizedInput) {
  dossier_run d;
  // "</s>" and line ends end sentences; a first "<s>" is the frame itself; "</s>" alone
  // makes no sentence; nothing is cut.
  sortie_outil r = lance(d, modele(d) + " --tokenized", "<s> the dog. </s> he\ncan </s>\n</s>\nruns");
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, "the/AT dog./NN\nhe/PPS\ncan/MD\nruns/VB\n");
}

TEST(Etiquette, SameTagsAsTheProgramOnHostileTokens) {
  // The program's tagging stage on the same sentences, with no training text: a token
  // holding a NUL byte, unknown words, a token longer than the program's 39 bytes.
  using namespace std::string_literals;
  // "fast" alone is JJ after "the"; holding a NUL byte it is no word of the lexicon: NN.
  const std::string texte = "<s> the fast\0s runs </s>\n<s> zebra fast the </s>\n<s> he "s + std::string(300, 'q') +
                            " can . </s>\n<s> </s>\n";
  dossier_run d;
  d.copie_fixture("rapports");
  d.ecrit("app_seul", "");
  d.ecrit("test", texte);
  resultat_run attendu = d.lance();
  ASSERT_EQ(attendu.statut, 0) << attendu.erreurs;
  // "word TAG" lines without the frame, an empty line after each sentence.
  std::string colonnes;
  for (size_t p = 0; p < attendu.resultat.size();) {
    size_t fin = attendu.resultat.find('\n', p);
    std::string ligne = attendu.resultat.substr(p, fin - p);
    p = fin + 1;
    size_t blanc = ligne.rfind(' ');
    std::string mot = ligne.substr(0, blanc);
    if (mot == "<s>") continue;
    colonnes += mot == "</s>" ? "\n" : mot + "\t" + ligne.substr(blanc + 1) + "\n";
  }
  sortie_outil r = lance(d, "--data '" + d.data() + "' --tokenized --format columns", texte);
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  // The last sentence holds no word: etiquette writes nothing for it.
  EXPECT_EQ(r.sortie + "\n", colonnes);
}

TEST(Etiquette, HostileBytesInEveryFormat) {
  dossier_run d;
  using namespace std::string_literals;
  std::string long_mot(100000, 'z');
  const std::string texte =
      "the\0dog \"\\\x01\x1f\x7f\xc3\xa9\xe9\xff\xed\xa0\x80\xf0\x9f\x98\x80\n\xc0\xaf\xe2\x82 "s + long_mot + " dog";
  // inline and columns write the bytes as they came.
  sortie_outil r = lance(d, modele(d), texte);
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  std::string jetons;
  for (const std::string &mot : {std::string("the\0dog", 7), std::string("``"),
                                 std::string("\\\x01\x1f\x7f\xc3\xa9\xe9\xff\xed\xa0\x80\xf0\x9f\x98\x80"),
                                 std::string("\xc0\xaf\xe2\x82"), long_mot, std::string("dog")})
    jetons += mot + "/";
  std::string mots_ecrits;
  for (size_t p = 0; p < r.sortie.size();) {
    size_t barre = r.sortie.find_first_of(" \n", p);
    std::string item = r.sortie.substr(p, barre - p);
    mots_ecrits += item.substr(0, item.rfind('/') + 1);
    p = barre + 1;
  }
  EXPECT_TRUE(mots_ecrits == jetons) << texte_visible(mots_ecrits.substr(0, 200));
  // json: each line parses with a strict parser and gives back each byte, invalid
  // UTF-8 bytes as the Latin-1 characters of their values.
  r = lance(d, modele(d) + " --format json", texte);
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  std::string json = d.racine + "/sortie.json";
  {
    std::ofstream f(json, std::ios::binary);
    f << r.sortie;
  }
  std::string verifie = "python3 '" + fixture("verifie_json.py") + "' '" + json + "' '" + d.racine + "/entree'";
  EXPECT_EQ(std::system(verifie.c_str()), 0);
}

TEST(Etiquette, ModelErrorsNameTheFile) {
  struct cas_erreur {
    const char *fichier;  // the model file replaced
    const char *contenu;  // its new contents, null to remove it
    int statut;
    const char *message;  // what standard error names, after the data folder
  };
  const cas_erreur cas[] = {
      {"dico", nullptr, 1, "/dico"},
      {"brown.tagset", nullptr, 1, "/brown.tagset"},
      {"brown.train.2g", "2 ZTRM AT\nmany AT NN\n", 1, "/brown.train.2g:2:"},
      {"dico", "3 the XYZ\n", 1, "/dico:1:"},
      // As etiqueteur refuses them, and a lexicon without a word (every token would
      // get the first tag).
      {"brown.tagset", "", 1, "/brown.tagset: the tag set holds no category\n"},
      {"brown.tagset", "\n\r\n", 1, "/brown.tagset: the tag set holds no category\n"},
      {"dico", "", 1, "/dico: the lexicon holds no word\n"},
      {"dico", " \n\n", 1, "/dico: the lexicon holds no word\n"},
  };
  for (const cas_erreur &c : cas) {
    dossier_run d;
    d.copie_fixture("rapports");
    if (c.contenu == nullptr)
      std::filesystem::remove(d.data() + "/" + c.fichier);
    else
      d.ecrit(c.fichier, c.contenu);
    sortie_outil r = lance(d, "--data '" + d.data() + "'", "the dog");
    EXPECT_EQ(r.statut, c.statut) << c.fichier;
    // The readers' reports never reach the output, not even on the way to an error.
    EXPECT_EQ(r.sortie, "") << c.fichier;
    EXPECT_NE(r.erreurs.find(d.data() + c.message), std::string::npos) << r.erreurs;
  }
  {
    // A tag set whose transition table this machine cannot hold is refused before it
    // is made, with etiqueteur's message: 10^12 cells of 8 bytes.
    dossier_run d;
    d.copie_fixture("rapports");
    std::string tags;
    for (int i = 0; i < 1000000; i++) tags += "T" + std::to_string(i) + "\n";
    d.ecrit("brown.tagset", tags);
    sortie_outil r = lance(d, "--data '" + d.data() + "'", "the dog");
    EXPECT_EQ(r.statut, 1);
    EXPECT_EQ(r.sortie, "");
    const std::string debut =
        d.data() + "/brown.tagset: 1000000 categories need 8000.0 GB for the transition table, more than the ";
    EXPECT_EQ(r.erreurs.substr(0, debut.size()), debut);
  }
  dossier_run d;
  sortie_outil r = lance(d, modele(d) + " --format xml", "");
  EXPECT_EQ(r.statut, 2);
  r = lance(d, modele(d) + " '" + d.racine + "/absent'", "");
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find(d.racine + "/absent"), std::string::npos);
  // An input that opens but cannot be read is named as well, once the files before it
  // are written.
  d.ecrit("avant", "The dog.");
  r = lance(d, modele(d) + " '" + d.data() + "/avant' '" + d.racine + "'", "");
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.sortie, "The/AT dog/NN ./.\n");
  EXPECT_EQ(r.erreurs, "etiquette: cannot read " + d.racine + ": Is a directory\n");
}

// Starts etiquette with the given arguments on a pipe, writes avant, and returns what
// comes out while the input stays open (up to a first line end), then the rest of
// the output once apres is written and the input closed, and the exit status.
struct coprocessus {
  std::string premiere, reste;
  int statut = -1;
};

// Appends what fd gives to *lu until a line end is in it (jusqua_ligne) or the stream
// ends, waiting at most a few seconds in all: a fault fails the test instead of hanging
// it. False when the time ran out.
bool lit_a_temps(int fd, std::string *lu, bool jusqua_ligne) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char tampon[256];
  while (!(jusqua_ligne && lu->find('\n') != std::string::npos)) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
    pollfd p = {fd, POLLIN, 0};
    if (reste.count() <= 0 || poll(&p, 1, static_cast<int>(reste.count())) <= 0) return false;
    ssize_t n = read(fd, tampon, sizeof tampon);
    if (n <= 0) return true;
    lu->append(tampon, static_cast<size_t>(n));
  }
  return true;
}

// etiquette --data on d with the arguments, given avant, then, once a line came out,
// after entre() has run (when given), apres, then the end of its input.
coprocessus en_coprocessus(const dossier_run &d, const std::vector<std::string> &arguments,
                           const std::string &avant, const std::string &apres,
                           const std::function<void()> &entre = {}) {
  int entree[2], sortie[2];
  if (pipe(entree) != 0 || pipe(sortie) != 0) return {};
  const std::string data = d.data();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(entree[0], STDIN_FILENO);
    dup2(sortie[1], STDOUT_FILENO);
    for (int fd : {entree[0], entree[1], sortie[0], sortie[1]}) close(fd);
    std::vector<char *> argv = {const_cast<char *>(ETIQUETTE_BIN), const_cast<char *>("--data"),
                                const_cast<char *>(data.c_str())};
    for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(ETIQUETTE_BIN, argv.data());
    _exit(127);
  }
  close(entree[0]);
  close(sortie[1]);
  coprocessus c;
  EXPECT_TRUE(write(entree[1], avant.data(), avant.size()) == static_cast<ssize_t>(avant.size()) &&
              lit_a_temps(sortie[0], &c.premiere, true))
      << "no line came out while the input stayed open";
  if (entre) entre();
  bool a_temps = write(entree[1], apres.data(), apres.size()) == static_cast<ssize_t>(apres.size());
  close(entree[1]);
  a_temps = a_temps && lit_a_temps(sortie[0], &c.reste, false);
  EXPECT_TRUE(a_temps) << "the output did not end with the input";
  if (!a_temps) kill(pid, SIGKILL);
  close(sortie[0]);
  int statut = 0;
  waitpid(pid, &statut, 0);
  c.statut = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
  return c;
}

// The thread settings every streaming test runs under: the default (every core), one
// thread, several.
const std::vector<std::vector<std::string>> reglages_fils = {{}, {"--threads=1"}, {"--threads", "4"}};

TEST(Etiquette, ASentenceComesOutBeforeTheInputEnds) {
  dossier_run d;
  d.copie_fixture("rapports");
  for (const auto &fils : reglages_fils) {
    // The input stays open: the first sentence must come out all the same.
    coprocessus c = en_coprocessus(d, fils, "The dog runs fast. He can", "");
    EXPECT_EQ(c.premiere, "The/AT dog/NN runs/VB fast/RB ./.\n");
    EXPECT_EQ(c.reste, "He/PPS can/MD\n");
    EXPECT_EQ(c.statut, 0);
  }
}

// A model file rewritten in place (as cp does), shortened or emptied while a run has it
// loaded: the run goes on with the model it loaded, to the end, with no signal.
TEST(Etiquette, AModelFileRewrittenInPlaceChangesNothingInTheRun) {
  dossier_run d;
  d.copie_fixture("rapports");
  auto modele_hmm2 = [&](const std::vector<std::vector<jeton_appris>> &phrases, const std::string &chemin) {
    resume_hmm2 r;
    ASSERT_EQ(ecrit_fichier_modele(chemin, "hmm2", entraine_hmm2(phrases, parametres_hmm2(), r)), "");
  };
  const std::string m = d.racine + "/m.hmm2", autre = d.racine + "/autre.hmm2";
  modele_hmm2({{{"The", "AT"}, {"dog", "NN"}, {"runs", "VBZ"}, {".", "."}}, {{"A", "AT"}, {"cat", "NN"}, {".", "."}}}, autre);
  const std::vector<std::vector<jeton_appris>> phrases = {
      {{"The", "DT"}, {"dog", "NOUN"}, {"runs", "VERB"}, {".", "PUNCT"}},
      {{"He", "PRON"}, {"can", "AUX"}, {"run", "VERB"}, {"fast", "ADV"}, {".", "PUNCT"}}};
  const std::string autres_octets = lit_fichier(autre);
  for (int facon = 0; facon < 3; facon++) {
    modele_hmm2(phrases, m);
    coprocessus seul = en_coprocessus(d, {"--model", m}, "The dog runs.\n", "He can run fast.\n");
    ASSERT_EQ(seul.statut, 0);
    coprocessus c = en_coprocessus(d, {"--model", m}, "The dog runs.\n", "He can run fast.\n", [&] {
      if (facon == 0) {
        std::ofstream(m, std::ios::binary | std::ios::trunc) << autres_octets;
      } else {
        EXPECT_EQ(truncate(m.c_str(), facon == 1 ? 100 : 0), 0);
      }
    });
    EXPECT_EQ(c.statut, 0) << facon;
    EXPECT_EQ(c.premiere + c.reste, seul.premiere + seul.reste) << facon;
    EXPECT_EQ(seul.premiere, "The/DT dog/NOUN runs/VERB ./PUNCT\n");
  }
}

TEST(Etiquette, FilesAreTaggedInTurnAndDashIsStandardInput) {
  dossier_run d;
  d.ecrit("un", "The dog");
  d.ecrit("deux", "runs fast.");
  // The end of a file ends its sentence.
  sortie_outil r = lance(d, modele(d) + " '" + d.data() + "/un' - '" + d.data() + "/deux'", "He can.");
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, "The/AT dog/NN\nHe/PPS can/MD ./.\nruns/VB fast/RB ./.\n");
}

TEST(Etiquette, TokensOfTheTextWithTheirOffsets) {
  dossier_run d;
  // Offsets count from the start of each file, and of standard input.
  d.ecrit("un", "Why? He ran.");
  const std::string entree = "The dog \"runs.\"";
  sortie_outil r = lance(d, modele(d) + " --offsets --format columns '" + d.data() + "/un' -", entree);
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  sortie_outil sans = lance(d, modele(d) + " --format columns '" + d.data() + "/un' -", entree);
  // Each line: the line without offsets, then the token's start and end.
  const char *decalages[] = {"0\t3", "3\t4", "", "5\t7", "8\t11", "11\t12", "",
                             "0\t3", "4\t7", "8\t9", "9\t13", "13\t14", "14\t15", ""};
  std::string attendu;
  size_t ligne = 0;
  for (size_t p = 0; p < sans.sortie.size() && ligne < std::size(decalages); ligne++) {
    size_t fin = sans.sortie.find('\n', p);
    attendu += sans.sortie.substr(p, fin - p) + (fin > p ? "\t" : "") + decalages[ligne] + "\n";
    p = fin + 1;
  }
  EXPECT_EQ(ligne, std::size(decalages));
  EXPECT_EQ(r.sortie, attendu);
  r = lance(d, modele(d) + " --format json --offsets", entree);
  EXPECT_EQ(r.sortie,
            "[[\"The\",\"AT\",0,3],[\"dog\",\"NN\",4,7],[\"``\",\"VB\",8,9],[\"runs\",\"VB\",9,13],"
            "[\".\",\".\",13,14],[\"''\",\"RB\",14,15]]\n");
  // The same tags as the columns without offsets.
  EXPECT_NE(sans.sortie.find("The\tAT\ndog\tNN\n``\tVB\nruns\tVB\n.\t.\n''\tRB\n"), std::string::npos);
  r = lance(d, modele(d) + " --offsets", entree);
  EXPECT_EQ(r.statut, 2);
  EXPECT_NE(r.erreurs.find("--offsets"), std::string::npos);
}

TEST(Etiquette, ALineComesOutAsSoonAsItsEndIsRead) {
  dossier_run d;
  d.copie_fixture("rapports");
  struct cas_ligne {
    std::vector<std::string> arguments;
    const char *avant, *apres;
    const char *premiere, *reste;
  };
  const cas_ligne cas[] = {
      // A line of tokens ends at its line end, a CR alone included; a heading at its
      // blank line: the next line is not waited for.
      {{"--tokenized"}, "the dog runs\n", "he can\n", "the/AT dog/NN runs/VB\n", "he/PPS can/MD\n"},
      {{"--tokenized"}, "the dog runs\r", "he can", "the/AT dog/NN runs/VB\n", "he/PPS can/MD\n"},
      {{}, "The dog\n\n", "He can.\n", "The/AT dog/NN\n", "He/PPS can/MD ./.\n"},
      {{"--format", "columns"}, "He can.\n", "The dog", "He\tPPS\ncan\tMD\n.\t.\n\n", "The\tAT\ndog\tNN\n\n"},
      // A CoNLL-U sentence at its empty line.
      {{"--input", "conllu", "--column", "xpos"}, "1\tHe\t_\t_\t_\t_\t_\t_\t_\t_\n2\tcan\t_\t_\t_\t_\t_\t_\t_\t_\n\n",
       "1\tThe\t_\t_\t_\t_\t_\t_\t_\t_\n",
       "1\tHe\t_\t_\tPPS\t_\t_\t_\t_\t_\n2\tcan\t_\t_\tMD\t_\t_\t_\t_\t_\n\n", "1\tThe\t_\t_\tAT\t_\t_\t_\t_\t_\n"},
  };
  for (const auto &fils : reglages_fils)
    for (const cas_ligne &c : cas) {
      std::vector<std::string> arguments = c.arguments;
      arguments.insert(arguments.end(), fils.begin(), fils.end());
      coprocessus r = en_coprocessus(d, arguments, c.avant, c.apres);
      EXPECT_EQ(r.premiere, c.premiere) << c.avant;
      EXPECT_EQ(r.reste, c.reste) << c.avant;
      EXPECT_EQ(r.statut, 0);
    }
}

TEST(Etiquette, AnInputThatIsTheOutputIsRefused) {
  dossier_run d;
  d.copie_fixture("rapports");
  const std::string f = d.racine + "/texte", err = d.racine + "/err";
  const std::string etiquette = "'" ETIQUETTE_BIN "' --data '" + d.data() + "' ";
  for (const std::string &redirection : {"'" + f + "' >> '" + f + "'", "- < '" + f + "' >> '" + f + "'",
                                         "< '" + f + "' 1<> '" + f + "'"}) {
    {
      std::ofstream o(f, std::ios::binary);
      o << "The dog runs.\n";
    }
    int s = std::system((etiquette + redirection + " 2> '" + err + "'").c_str());
    EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 1) << redirection;
    EXPECT_EQ(lit_fichier(f), "The dog runs.\n") << redirection;
    EXPECT_NE(lit_fichier(err).find("is the output file itself"), std::string::npos) << lit_fichier(err);
  }
  // Another file, or a pipe on both sides, is tagged.
  int s = std::system((etiquette + "'" + f + "' > '" + d.racine + "/autre' 2> '" + err + "'").c_str());
  EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0);
  EXPECT_EQ(lit_fichier(d.racine + "/autre"), "The/AT dog/NN runs/VB ./.\n");
}

TEST(Etiquette, ALongSentenceIsCutAtTheBound) {
  dossier_run d;
  std::string texte;
  for (int k = 0; k < 2100; k++) texte += "dog ";
  texte += "runs.";
  sortie_outil r = lance(d, modele(d) + " --format columns", texte);
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  // One line per token still, the sentences cut after 1,000 tokens, and said once.
  std::vector<size_t> phrases(1, 0);
  for (size_t p = 0; p < r.sortie.size();) {
    size_t fin = r.sortie.find('\n', p);
    if (fin == p) phrases.push_back(0);
    else phrases.back()++;
    p = fin + 1;
  }
  EXPECT_EQ(phrases, (std::vector<size_t>{1000, 1000, 102, 0}));
  EXPECT_EQ(r.erreurs,
            "etiquette: standard input: a sentence longer than 1000 tokens or 262144 bytes cut at byte 3999\n"
            "etiquette: standard input: 2 sentences cut in all\n");
}

// A text of hand-made paragraphs of every kind, repeated past many pieces of work, with
// sentences cut at the bound among them.
std::string paragraphes_repetes(size_t taille) {
  using namespace std::string_literals;
  std::string longue;
  for (int k = 0; k < 1100; k++) longue += "dog ";
  const std::string paragraphes[] = {
      "The dog runs fast. He can run; the dog can.",
      "They sold pears, etc.",
      "He lives in the U.S.",
      "It is No.",
      "See No. 5 and say no. Then go. \"Why?\" he asked.",
      "A heading",
      "the\0dog \xc3\xa9\xff runs\r\nfast (he can) -- etc. The dog\rruns.",
      std::string(3000, 'z') + " dog",
  };
  const char *const separateurs[] = {"\n\n", "\r\n\r\n", "\n \t\n", "\r\r", "\n\n\n\n", " ", "\n", "\r"};
  std::string t;
  for (size_t k = 0; t.size() < taille; k++) {
    t += paragraphes[k % std::size(paragraphes)] + separateurs[(k * 7 + k / 8) % std::size(separateurs)];
    if (k % 400 == 300) t += longue + "\n\n";
  }
  return t;
}

TEST(Etiquette, EveryNumberOfThreadsGivesTheBytesOfOne) {
  dossier_run d;
  d.copie_fixture("rapports");
  const std::string texte = paragraphes_repetes(600000);
  d.ecrit("grand", texte);
  const std::string etiquette = "'" ETIQUETTE_BIN "' --data '" + d.data() + "'";
  const std::string grand = " '" + d.data() + "/grand'";
  // Standard error after standard output, in one file: the messages at their places.
  auto lance_tout = [&](const std::string &options) {
    std::string so = d.racine + "/tout";
    int s = std::system((etiquette + options + " > '" + so + "' 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << options;
    return lit_fichier(so);
  };
  for (const char *format : {" --format inline", " --format columns --offsets", " --format json --offsets --nbest 2",
                             " --tokenized --probabilities"}) {
    // Files in turn, standard input between them; offsets start again with each.
    const std::string entrees = grand + " -" + grand + " < '" + d.data() + "/grand'";
    const std::string un = lance_tout(format + std::string(" --threads 1") + entrees);
    ASSERT_GT(un.size(), 3 * texte.size() / 2) << format;
    ASSERT_NE(un.find("etiquette: standard input: a sentence longer than 1000 tokens"), std::string::npos) << format;
    ASSERT_NE(un.find(" sentences cut in all\n"), std::string::npos) << format;
    for (const char *fils : {" --threads 3", " --threads=16", ""})
      EXPECT_TRUE(lance_tout(format + std::string(fils) + entrees) == un) << format << fils;
  }
  for (const char *mauvais : {"0", "-2", "x", "3x", "", "100000", " 4"}) {
    sortie_outil r = lance(d, modele(d) + " --threads '" + mauvais + "'", "the dog");
    EXPECT_EQ(r.statut, 2) << mauvais;
    EXPECT_EQ(r.sortie, "") << mauvais;
    EXPECT_NE(r.erreurs.find("--threads"), std::string::npos) << mauvais;
  }
}

TEST(Etiquette, UniversalTags) {
  dossier_run d;
  const std::string texte = "The dog runs fast. He can!\n";
  // A Brown model: each tag the model gives, through the universal table.
  sortie_outil propre = lance(d, modele(d) + " --format columns", texte);
  sortie_outil r = lance(d, modele(d) + " --format columns --tagset universal", texte);
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  const std::pair<std::string, std::string> table[] = {{"AT", "DET"}, {"NN", "NOUN"}, {"VB", "VERB"}, {"RB", "ADV"},
                                                       {".", "PUNCT"}, {"PPS", "PRON"}, {"MD", "AUX"}};
  std::string attendu = propre.sortie;
  for (const auto &[brown, upos] : table)
    for (size_t p = 0; (p = attendu.find("\t" + brown + "\n", p)) != std::string::npos; p += upos.size() + 2)
      attendu.replace(p, brown.size() + 2, "\t" + upos + "\n");
  EXPECT_EQ(r.sortie, attendu);
  EXPECT_EQ(r.sortie, "The\tDET\ndog\tNOUN\nruns\tVERB\nfast\tADV\n.\tPUNCT\n\nHe\tPRON\ncan\tAUX\n!\tVERB\n\n");
  // A model whose tags are universal already: nothing changes.
  d.ecrit("brown.tagset", "ZTRM\nDET\nNOUN\nVERB\nPUNCT\n");
  d.ecrit("dico", "3 the DET\n2 dog NOUN\n2 runs VERB\n1 . PUNCT\n2 <s> ZTRM\n2 </s> ZTRM\n");
  d.ecrit("brown.train.2g", "2 ZTRM DET\n2 DET NOUN\n2 NOUN VERB\n1 VERB PUNCT\n1 PUNCT ZTRM\n1 VERB ZTRM\n");
  propre = lance(d, "--data '" + d.data() + "'", "The dog runs.");
  r = lance(d, "--data '" + d.data() + "' --tagset universal", "The dog runs.");
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, propre.sortie);
  EXPECT_EQ(r.sortie, "The/DET dog/NOUN runs/VERB ./PUNCT\n");
  // Any other tag set is refused, naming a tag the table does not know.
  d.ecrit("brown.tagset", "ZTRM\nDET\nNOUN\nVERB\nPUNCT\nKATAKANA\n");
  r = lance(d, "--data '" + d.data() + "' --tagset universal", "The dog runs.");
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.sortie, "");
  EXPECT_NE(r.erreurs.find("no universal table"), std::string::npos) << r.erreurs;
  EXPECT_NE(r.erreurs.find("\"KATAKANA\""), std::string::npos) << r.erreurs;
  r = lance(d, "--data '" + d.data() + "' --tagset ud", "");
  EXPECT_EQ(r.statut, 2);
}

// --- probabilities ---------------------------------------------------------------------

// The fields of a columns output: per token, the word then the tag/probability pairs.
std::vector<std::vector<std::string>> champs_colonnes(const std::string &sortie) {
  std::vector<std::vector<std::string>> jetons;
  for (size_t debut = 0; debut < sortie.size();) {
    size_t fin = sortie.find('\n', debut);
    if (fin == std::string::npos) fin = sortie.size();
    std::string ligne = sortie.substr(debut, fin - debut);
    debut = fin + 1;
    if (ligne.empty()) continue;
    std::vector<std::string> c;
    for (size_t p = 0;;) {
      size_t f = ligne.find('\t', p);
      c.push_back(ligne.substr(p, f == std::string::npos ? std::string::npos : f - p));
      if (f == std::string::npos) break;
      p = f + 1;
    }
    jetons.push_back(c);
  }
  return jetons;
}

// A run cut at the bound inside a character: the two tokens hold the character's bytes
// whole, in every format and on any number of threads; JSON shows the character itself.
TEST(Etiquette, ARunCutAtTheBoundKeepsItsCharactersWhole) {
  dossier_run d;
  const std::string x(MAX_MORCEAU - 1, 'x'), texte = x + "\xc3\xa9yz\n";
  const std::string fin = std::to_string(MAX_MORCEAU - 1);
  for (const char *fils : {"--threads 1", "--threads 4"}) {
    sortie_outil r = lance(d, modele(d) + " --format columns --offsets " + fils, texte);
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    std::vector<std::vector<std::string>> c = champs_colonnes(r.sortie);
    ASSERT_EQ(c.size(), 2u) << fils;
    EXPECT_TRUE(c[0][0] == x) << fils;
    EXPECT_EQ(c[0][2] + " " + c[0][3], "0 " + fin);
    EXPECT_EQ(c[1][0], "\xc3\xa9yz");
    EXPECT_EQ(c[1][2] + " " + c[1][3], fin + " " + std::to_string(MAX_MORCEAU + 3));
    r = lance(d, modele(d) + " --format json " + fils, texte);
    EXPECT_NE(r.sortie.find("[\"\xc3\xa9yz\","), std::string::npos) << fils;
  }
}

// The small model's sentences, framed, against every tag sequence enumerated on the
// model the program's modules build: the tag given first (the tag of a run without
// probabilities), then every tag of positive probability in falling order, each with its
// marginal. One sentence has a link that no path crosses ("can runs he"), one an
// unknown word only.
TEST(EtiquetteProbabilites, MarginalsOfTheFramedSentence) {
  dossier_run d;
  const std::string arguments = modele(d) + " --tokenized --format columns";
  const std::vector<std::vector<std::string>> phrases = {
      {"the", "dog", "runs", "fast", "."}, {"the", "fast", "zebra", "."}, {"he", "can", "runs", "he"}, {"zebra"}};
  std::string texte;
  for (const auto &ph : phrases) {
    for (const std::string &m : ph) texte += m + " ";
    texte += "\n";
  }
  sortie_outil simple = lance(d, arguments, texte);
  sortie_outil r = lance(d, arguments + " --nbest 20", texte);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  std::vector<std::vector<std::string>> tags = champs_colonnes(simple.sortie), vus = champs_colonnes(r.sortie);

  int nb_cat = 0;
  sdg_ht *cat = lire_fichier_codes((d.data() + "/brown.tagset").c_str(), &nb_cat);
  char **noms = sdg_ht_allcat(cat, nb_cat);
  sdg_ht *dico = charge_dico((d.data() + "/dico").c_str(), cat, nb_cat);
  calcule_proba_dico(dico, nb_cat);
  double **bigram = charge_bigram((d.data() + "/brown.train.2g").c_str(), cat, nb_cat);
  calcule_proba_bigram(bigram, nb_cat);
  std::vector<double> pi(nb_cat, 1.0 / nb_cat);
  size_t k = 0;
  for (const auto &ph : phrases) {
    std::vector<std::string> cadre = {"<s>"};
    cadre.insert(cadre.end(), ph.begin(), ph.end());
    cadre.push_back("</s>");
    std::vector<const double *> lignes;
    for (const std::string &m : cadre) lignes.push_back(ligne_emission(dico, m.c_str(), nb_cat));
    std::vector<std::vector<double>> ref =
        marginales_par_enumeration(pi.data(), bigram, lignes.data(), static_cast<int>(cadre.size()), nb_cat);
    for (size_t t = 1; t + 1 < cadre.size(); t++, k++) {
      ASSERT_LT(k, vus.size());
      const std::vector<std::string> &v = vus[k];
      ASSERT_EQ(v[0], cadre[t]);
      EXPECT_EQ(v[1], tags[k][1]) << cadre[t];
      int positifs = 0;
      for (int i = 0; i < nb_cat; i++) positifs += ref[t][i] > 0;
      ASSERT_EQ(v.size(), 1 + 2 * static_cast<size_t>(positifs) + (ref[t][0] == 0 && v[1] == noms[0] ? 2 : 0))
          << cadre[t];
      double precedente = 2;
      for (size_t f = 1; f < v.size(); f += 2) {
        int code = -1;
        for (int i = 0; i < nb_cat; i++)
          if (v[f] == noms[i]) code = i;
        ASSERT_GE(code, 0) << v[f];
        double p = std::stod(v[f + 1]);
        EXPECT_NEAR(p, ref[t][code], 5e-6 * ref[t][code]) << cadre[t] << " " << v[f];
        if (f > 1) {
          EXPECT_LE(p, precedente) << cadre[t];
          precedente = p;
        }
      }
    }
  }
  EXPECT_EQ(k, vus.size());
  libere_bigram(bigram, nb_cat);
  libere_table_modele(dico);
  free(noms);
  libere_table_modele(cat);
}

// Every format carries the same fields after the tag; --nbest K lists the K first of the
// longest list, --probabilities the first; without them nothing changes.
TEST(EtiquetteProbabilites, FormatsAndCounts) {
  dossier_run d;
  const std::string texte = "The dog runs fast.\n\nHe can zebra";
  sortie_outil tout = lance(d, modele(d) + " --format columns --nbest 99", texte);
  ASSERT_EQ(tout.statut, 0) << tout.erreurs;
  std::vector<std::vector<std::string>> jetons = champs_colonnes(tout.sortie);
  ASSERT_EQ(jetons.size(), 8u);
  const size_t fins[] = {4, 7};  // last tokens of the sentences
  for (size_t k : {size_t{1}, size_t{2}, size_t{3}, size_t{99}}) {
    std::string colonnes, en_ligne, json;
    for (size_t j = 0; j < jetons.size(); j++) {
      std::vector<std::string> c(jetons[j].begin(), jetons[j].begin() + std::min(jetons[j].size(), 1 + 2 * k));
      bool fin = j == fins[0] || j == fins[1];
      for (size_t f = 0; f < c.size(); f++) {
        colonnes += (f > 0 ? "\t" : "") + c[f];
        en_ligne += (f > 0 ? "/" : "") + c[f];
        json += (f == 0 ? (j == 0 || j == fins[0] + 1 ? "[[" : "[") : ",") +
                (f % 2 == 1 || f == 0 ? "\"" + c[f] + "\"" : c[f]);
      }
      colonnes += fin ? "\n\n" : "\n";
      en_ligne += fin ? "\n" : " ";
      json += fin ? "]]\n" : "],";
    }
    const std::string option = k == 1 ? " --probabilities" : " --nbest " + std::to_string(k);
    EXPECT_EQ(lance(d, modele(d) + " --format columns" + option, texte).sortie, colonnes) << k;
    EXPECT_EQ(lance(d, modele(d) + option, texte).sortie, en_ligne) << k;
    EXPECT_EQ(lance(d, modele(d) + " --format json" + option, texte).sortie, json) << k;
  }
  // Offsets come last, after the probabilities.
  std::vector<std::vector<std::string>> decales = champs_colonnes(
      lance(d, modele(d) + " --format columns --offsets --nbest 2", texte).sortie),
                                        seuls = champs_colonnes(
      lance(d, modele(d) + " --format columns --offsets", texte).sortie);
  ASSERT_EQ(decales.size(), jetons.size());
  for (size_t j = 0; j < jetons.size(); j++) {
    std::vector<std::string> attendu(jetons[j].begin(), jetons[j].begin() + std::min(jetons[j].size(), size_t{5}));
    attendu.insert(attendu.end(), seuls[j].end() - 2, seuls[j].end());
    EXPECT_EQ(decales[j], attendu) << j;
  }
  // The probability of a certain tag is written 1; the plain run is today's.
  EXPECT_EQ(jetons[0][2], "1");
  EXPECT_EQ(lance(d, modele(d), texte).sortie, "The/AT dog/NN runs/VB fast/RB ./.\nHe/PPS can/MD zebra/VB\n");
  for (const char *mauvais : {"0", "-1", "x", "", "2x", "+3"}) {
    sortie_outil r = lance(d, modele(d) + " --nbest '" + mauvais + "'", texte);
    EXPECT_EQ(r.statut, 2) << mauvais;
    EXPECT_NE(r.erreurs.find("--nbest needs a whole number"), std::string::npos) << r.erreurs;
  }
}

// With universal tags, the tags of one universal name are listed once, with the sum of
// their probabilities (in tag-set order), the tag given first.
// Each universal tag listed once with the sum of its model tags' probabilities: on the
// small model, and on one where sheep is NN or NNS and run VB or VBZ, two tags of one
// universal tag, each of positive probability.
TEST(EtiquetteProbabilites, UniversalTagsSumTheirTags) {
  dossier_run petit, ambigu;
  petit.copie_fixture("rapports");
  ambigu.ecrit("brown.tagset", "ZTRM\nAT\nNN\nNNS\nVB\nVBZ\n.\n");
  ambigu.ecrit("dico", "2 <s> ZTRM\n2 </s> ZTRM\n2 the AT\n3 sheep NN\n2 sheep NNS\n1 run VB\n1 run VBZ\n1 run NN\n2 . .\n");
  ambigu.ecrit("brown.train.2g", "2 ZTRM AT\n3 AT NN\n2 AT NNS\n1 NN VB\n1 NNS VBZ\n1 NN .\n1 VB .\n1 VBZ .\n2 . ZTRM\n");
  int sommes_de_plusieurs = 0;  // universal tags summed over two model tags or more
  for (const dossier_run *d : {&petit, &ambigu}) {
    const std::string texte = d == &petit ? "The fast dog runs. He can zebra" : "The sheep run. Sheep run";
    const std::string data = "--data '" + d->data() + "'";
    std::vector<std::vector<std::string>> propres =
        champs_colonnes(lance(*d, data + " --format columns --nbest 99", texte).sortie);
    sortie_outil r = lance(*d, data + " --format columns --nbest 99 --tagset universal", texte);
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    std::vector<std::vector<std::string>> vus = champs_colonnes(r.sortie);
    int nb_cat = 0;
    sdg_ht *cat = lire_fichier_codes((d->data() + "/brown.tagset").c_str(), &nb_cat);
    char **tab = sdg_ht_allcat(cat, nb_cat);
    std::vector<const char *> noms;
    std::string erreur;
    ASSERT_TRUE(noms_universels(tab, nb_cat, &noms, &erreur)) << erreur;
    std::map<std::string, std::string> universel;
    for (int c = 0; c < nb_cat; c++) universel[tab[c]] = noms[c];
    ASSERT_EQ(vus.size(), propres.size());
    for (size_t j = 0; j < vus.size(); j++) {
      std::map<std::string, double> sommes;
      std::map<std::string, int> termes;
      for (size_t f = 1; f < propres[j].size(); f += 2) {
        sommes[universel[propres[j][f]]] += std::stod(propres[j][f + 1]);
        termes[universel[propres[j][f]]]++;
      }
      for (const auto &[nom, n] : termes) sommes_de_plusieurs += n >= 2;
      EXPECT_EQ(vus[j][1], universel[propres[j][1]]);
      std::set<std::string> vu;
      for (size_t f = 1; f < vus[j].size(); f += 2) {
        EXPECT_TRUE(vu.insert(vus[j][f]).second) << vus[j][f];
        EXPECT_NEAR(std::stod(vus[j][f + 1]), sommes[vus[j][f]], 1e-5) << vus[j][f];
      }
      EXPECT_EQ(vu.size(), sommes.size());
    }
    free(tab);
    libere_table_modele(cat);
  }
  EXPECT_GE(sommes_de_plusieurs, 2);
}

TEST(Etiquette, UserLexicon) {
  dossier_run d;
  const std::string texte = "He can run. The dog can.";
  sortie_outil propre = lance(d, modele(d), texte);
  EXPECT_EQ(propre.sortie, "He/PPS can/MD run/VB ./.\nThe/AT dog/NN can/MD ./.\n");
  // can forced to NN; run restricted to JJ or RB, which the model never saw it with;
  // the other words decoded around them.
  d.ecrit("lexique", "can NN\nrun JJ RB\n");
  sortie_outil r = lance(d, modele(d) + " --lexicon '" + d.data() + "/lexique'", texte);
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find(" can/NN run/RB ./.\nThe/AT dog/NN can/NN ./.\n"), std::string::npos) << r.sortie;
  using namespace std::string_literals;
  const std::pair<std::string, std::string> erreurs[] = {
      {"can NN\nrun\n", ":2: the word \"run\" has no tag\n"},
      {"can NOUN\n", ":1: unknown tag \"NOUN\"\n"},
      {"can\0 NN\n"s, ":1: the line holds a NUL byte: \"can\"\n"},
  };
  for (const auto &[contenu, message] : erreurs) {
    d.ecrit("lexique", contenu);
    r = lance(d, modele(d) + " --lexicon '" + d.data() + "/lexique'", texte);
    EXPECT_EQ(r.statut, 1);
    EXPECT_EQ(r.sortie, "");
    EXPECT_EQ(r.erreurs, d.data() + "/lexique" + message);
  }
  // An empty file name is refused, never taken for no lexicon or no model file.
  for (const std::string option : {"--lexicon ''", "--lexicon=", "--model ''", "--model="}) {
    r = lance(d, modele(d) + " " + option, texte);
    EXPECT_EQ(r.statut, 2) << option;
    EXPECT_EQ(r.sortie, "") << option;
    const std::string nom = option.substr(0, option.find_first_of(" ="));
    EXPECT_EQ(r.erreurs.substr(0, r.erreurs.find('\n')), "etiquette: " + nom + " needs a file name") << r.erreurs;
  }
}

// The lexicon as editors save it (a byte order mark first) reads as without it; a
// no-break space, the frame's tag and an endless line are refused with the line; a
// text's own "<s>" and "</s>" are words, never given the frame's tag.
TEST(Etiquette, UserLexiconAsEditorsWriteIt) {
  dossier_run d;
  const std::string texte = "He can run. The dog can.";
  d.ecrit("lexique", "can NN\nrun JJ RB\n");
  sortie_outil sans = lance(d, modele(d) + " --lexicon '" + d.data() + "/lexique'", texte);
  ASSERT_EQ(sans.statut, 0) << sans.erreurs;
  d.ecrit("lexique", "\xef\xbb\xbf" "can NN\nrun JJ RB\n");
  sortie_outil avec = lance(d, modele(d) + " --lexicon '" + d.data() + "/lexique'", texte);
  EXPECT_EQ(avec.statut, 0) << avec.erreurs;
  EXPECT_EQ(avec.sortie, sans.sortie);
  const std::pair<std::string, std::string> erreurs[] = {
      {"can\xc2\xa0NN\n", ":1: the word \"can\\u00a0NN\" has no tag (only blanks and tabs separate the fields)\n"},
      {"can NN\ndog ZTRM\n", ":2: \"ZTRM\" is the frame's tag\n"},
      {"dog NN ZTRM\n", ":1: \"ZTRM\" is the frame's tag\n"},
      {"can " + std::string(3 << 20, 'N') + "\n", ":1: a line longer than 1048576 bytes\n"},
  };
  for (const auto &[contenu, message] : erreurs) {
    d.ecrit("lexique", contenu);
    sortie_outil r = lance(d, modele(d) + " --lexicon '" + d.data() + "/lexique'", texte);
    EXPECT_EQ(r.statut, 1);
    EXPECT_EQ(r.sortie, "");
    EXPECT_EQ(r.erreurs, d.data() + "/lexique" + message);
  }
  // In plain text the frame's tokens are words of the text, with a lexicon or without.
  for (const std::string &lexique : {std::string(), " --lexicon '" + d.data() + "/lexique'"}) {
    d.ecrit("lexique", "can NN\n");
    sortie_outil r = lance(d, modele(d) + lexique + " --format columns", "He said <s> and </s> .\n");
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.sortie.find("ZTRM"), std::string::npos) << r.sortie;
    EXPECT_NE(r.sortie.find("<s>\t"), std::string::npos) << r.sortie;
  }
}

// Lines of a text, each with its line end.
std::vector<std::string> lignes_de(const std::string &texte) {
  std::vector<std::string> l;
  for (size_t p = 0; p < texte.size();) {
    size_t f = texte.find('\n', p);
    f = f == std::string::npos ? texte.size() : f + 1;
    l.push_back(texte.substr(p, f - p));
    p = f;
  }
  return l;
}

// Runs the format checks of CoNLL-U on a file; their output, empty when it passes.
std::string verifie_conllu(const dossier_run &d, const std::string &contenu) {
  const std::string f = d.racine + "/verifie.conllu", r = d.racine + "/verifie.txt";
  std::ofstream(f, std::ios::binary) << contenu;
  int s = std::system(("python3 '" + fixture("valide_conllu.py") + "' '" + f + "' > '" + r + "'").c_str());
  std::string sortie = lit_fichier(r);
  return WIFEXITED(s) && WEXITSTATUS(s) == 0 ? sortie : sortie + "(failed)";
}

TEST(Etiquette, ConlluRoundTripFillsOneColumn) {
  dossier_run d;
  const std::string essai = lit_fichier(fixture("conllu/essai.conllu"));
  ASSERT_FALSE(essai.empty());
  EXPECT_EQ(verifie_conllu(d, essai), "");
  // The tags of the words, by the same model on the FORM column in tokens.
  std::string formes;
  for (const std::string &l : lignes_de(essai)) {
    if (l == "\n") formes += "\n";
    size_t tab = l.find('\t');
    if (l[0] != '#' && tab != std::string::npos && l.substr(0, tab).find_first_of("-.") == std::string::npos)
      formes += l.substr(tab + 1, l.find('\t', tab + 1) - tab - 1) + " ";
  }
  sortie_outil en_jetons = lance(d, modele(d) + " --tokenized --format columns", formes);
  std::vector<std::string> tags;
  for (const std::string &l : lignes_de(en_jetons.sortie))
    if (l != "\n") tags.push_back(l.substr(l.find('\t') + 1, l.size() - l.find('\t') - 2));
  ASSERT_EQ(tags.size(), 9u);
  const std::pair<std::string, std::string> universels[] = {{"AT", "DET"}, {"NN", "NOUN"}, {"VB", "VERB"},
                                                            {"RB", "ADV"}, {".", "PUNCT"}, {"PPS", "PRON"},
                                                            {"MD", "AUX"}, {"JJ", "ADJ"}, {"IN", "ADP"}};
  struct cas_colonne {
    const char *option;
    int colonne;
    bool universel;
    bool crlf;
  };
  for (const cas_colonne &c : {cas_colonne{"xpos", 4, false, false}, cas_colonne{"upos", 3, true, false},
                               cas_colonne{"xpos", 4, false, true}}) {
    std::string entree = essai;
    if (c.crlf)
      for (size_t p = 0; (p = entree.find('\n', p)) != std::string::npos; p += 2) entree.replace(p, 1, "\r\n");
    // The input, word line by word line, with the column replaced.
    std::string attendu;
    size_t mot = 0;
    for (const std::string &l : lignes_de(entree)) {
      size_t tab = l.find('\t');
      if (l[0] == '#' || tab == std::string::npos || l.substr(0, tab).find_first_of("-.") != std::string::npos) {
        attendu += l;
        continue;
      }
      std::string tag = tags[mot++];
      if (c.universel)
        for (const auto &[brown, upos] : universels)
          if (tag == brown) tag = upos;
      size_t debut = 0;
      for (int k = 0; k < c.colonne; k++) debut = l.find('\t', debut) + 1;
      attendu += l.substr(0, debut) + tag + l.substr(l.find('\t', debut));
    }
    sortie_outil r = lance(d, modele(d) + " --input conllu --column " + c.option, entree);
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.sortie, attendu) << c.option << (c.crlf ? " CR LF" : "");
    if (!c.crlf) {
      EXPECT_EQ(verifie_conllu(d, r.sortie), "");
    }
  }
}

// Only the FORM column is tagged: every other column holds a word the model tags
// otherwise (LEMMA "fast" is RB, FEATS "can" MD...).
TEST(Etiquette, ConlluTagsTheFormColumnOnly) {
  dossier_run d;
  const std::string entree = "1\tThe\tfast\the\t_\tcan\tdog\tfast\the\tcan\n"
                             "2\tdog\tcan\tfast\t_\the\tThe\tcan\tfast\the\n\n";
  sortie_outil r = lance(d, modele(d) + " --input conllu --column xpos", entree);
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(r.sortie, "1\tThe\tfast\the\tAT\tcan\tdog\tfast\the\tcan\n"
                      "2\tdog\tcan\tfast\tNN\the\tThe\tcan\tfast\the\n\n");
}

TEST(Etiquette, ConlluFromAnyTextPassesTheFormatChecks) {
  dossier_run d;
  using namespace std::string_literals;
  std::string longue;
  for (int k = 0; k < 1100; k++) longue += "dog ";
  const std::string texte = "The dog said, \"Yes.\" Is it?\r\rA\0b c\xff\xfe d\x01 \xc2\xa0 \xe2\x80\x9cso\xe2\x80\x9d"
                            "\xe2\x80\x94 x\xc2\xa0y \xe2\x80\x83.\n\n"s + longue + "\n\n_ # 1-2 3.1";
  for (const char *colonne : {"upos", "xpos"}) {
    sortie_outil r = lance(d, modele(d) + " --format conllu --column " + colonne, texte);
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(verifie_conllu(d, r.sortie), "") << texte_visible(r.sortie.substr(0, 2000));
    EXPECT_EQ(r.sortie.substr(0, 46), "# sent_id = 1\n# text = The dog said , `` Yes .");
  }
  // Sentences are numbered over the whole run, file after file.
  d.ecrit("un", "One.");
  sortie_outil r = lance(d, modele(d) + " --format conllu '" + d.data() + "/un' -", "Two.");
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_NE(r.sortie.find("\n\n# sent_id = 2\n# text = Two .\n1\tTwo\t_\t"), std::string::npos) << r.sortie;
  // Options that CoNLL-U cannot carry are refused.
  for (const char *options : {" --format conllu --offsets", " --format conllu --nbest 2", " --input conllu --format json",
                              " --input conllu --tokenized", " --format conllu --column feats"}) {
    r = lance(d, modele(d) + options, "One.");
    EXPECT_EQ(r.statut, 2) << options;
  }
}

TEST(Etiquette, TheFormatChecksRefuseWhatIsNotCoNLLU) {
  dossier_run d;
  const std::string bon = "# sent_id = 1\n1\ta\t_\t_\t_\t_\t_\t_\t_\t_\n2\tb\t_\t_\t_\t_\t_\t_\t_\t_\n\n";
  EXPECT_EQ(verifie_conllu(d, bon), "");
  const std::pair<std::string, std::string> remplace[] = {
      {"\n\n", "\n"},                                        // no empty line at the end
      {"2\tb\t_\t_\t_\t_\t_\t_\t_\t_", "3\tb\t_\t_\t_\t_\t_\t_\t_\t_"},  // a word skipped
      {"\tb\t_\t_\t_\t_\t_\t_\t_\t_", "\tb\t_\t_\t_\t_\t_\t_\t_"},      // 9 fields
      {"\ta\t", "\ta \t"},                                   // white space in a field
      {"\ta\t", "\t\t"},                                     // an empty field
      {"\ta\t", "\t\xff\t"},                                 // not UTF-8
      {"\ta\t", "\te\xcc\x81\t"},                            // not NFC
      {"1\ta", "# late\n1\ta"},                              // no: a comment before the words is fine
      {"2\tb", "# late\n2\tb"},                              // a comment among the word lines
      {"\n2\t", "\r\n2\t"},                                  // a carriage return
      {"1\ta\t_\t_\t_\t_\t_\t_\t_\t_\n", "1-3\tab\t_\t_\t_\t_\t_\t_\t_\t_\n1\ta\t_\t_\t_\t_\t_\t_\t_\t_\n"},
      {"1\ta\t_\t_\t_\t_\t_\t_\t_\t_\n", "1.1\ta\t_\t_\t_\t_\t_\t_\t_\t_\n1\ta\t_\t_\t_\t_\t_\t_\t_\t_\n"},
      {"\n\n", "\n\n\n"},                                    // two empty lines
  };
  for (const auto &[avant, apres] : remplace) {
    std::string mauvais = bon;
    mauvais.replace(mauvais.find(avant), avant.size(), apres);
    if (apres == "# late\n1\ta") {
      EXPECT_EQ(verifie_conllu(d, mauvais), "");
      continue;
    }
    EXPECT_NE(verifie_conllu(d, mauvais), "") << texte_visible(mauvais);
  }
}

TEST(Etiquette, ConlluInputThatIsNotCoNLLU) {
  dossier_run d;
  const std::string phrase = "1\tThe\t_\t_\t_\t_\t_\t_\t_\t_\n2\tdog\t_\t_\t_\t_\t_\t_\t_\t_\n\n";
  const std::pair<std::string, std::string> cas[] = {
      {"1\tHe\t_\t_\t_\t_\t_\t_\t_\n", ":4: a line of 9 fields, not 10"},
      {"x\tHe\t_\t_\t_\t_\t_\t_\t_\t_\n", ":4: an ID that is no word index, range or empty node: \"x\""},
      {"1-\tHe\t_\t_\t_\t_\t_\t_\t_\t_\n", ":4: an ID that is no word index, range or empty node: \"1-\""},
      {"He can\n", ":4: a line of 1 field, not 10"},
  };
  for (const auto &[ligne, message] : cas) {
    d.ecrit("entree.conllu", phrase + ligne + "2\tcan\t_\t_\t_\t_\t_\t_\t_\t_\n\n");
    sortie_outil r = lance(d, modele(d) + " --input conllu --column xpos '" + d.data() + "/entree.conllu'", "");
    EXPECT_EQ(r.statut, 1);
    // The sentences before the fault are written.
    EXPECT_EQ(r.sortie, "1\tThe\t_\t_\tAT\t_\t_\t_\t_\t_\n2\tdog\t_\t_\tNN\t_\t_\t_\t_\t_\n\n");
    EXPECT_EQ(r.erreurs, "etiquette: " + d.data() + "/entree.conllu" + message + "\n");
  }
  // A stream without line ends is refused at the bound, not read to its end.
  sortie_outil r = lance(d, modele(d) + " --input conllu /dev/zero", "");
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.sortie, "");
  EXPECT_EQ(r.erreurs, "etiquette: /dev/zero:1: a line longer than 1048576 bytes\n");
}

}  // namespace
