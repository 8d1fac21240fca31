// What a person sees: score's reports side by side in bands that fit a width and a row per
// result with the most accurate marked (score --width, --summary); its HTML page; the
// progress of learning (tools/apprend.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

namespace {

std::string q(const std::string &chemin) { return "'" + chemin + "'"; }

// Gold A A A B over the words k k k u (k known, u not); result i is right on the tokens
// marked in JUSTES[i]: 3/4 (known 3/3, unknown 0/1), 2/4, 4/4, 3/4 again.
struct quatre_resultats {
  dossier_run d;
  std::string gold = d.racine + "/gold", dico = d.racine + "/dico";
  std::vector<std::string> resultats;
  quatre_resultats() {
    const char *justes[] = {"1110", "1100", "1111", "1110"};
    const char *mots[] = {"k", "k", "k", "u"}, *tags[] = {"A", "A", "A", "B"};
    std::ofstream(gold) << "k A\nk A\nk A\nu B\n";
    std::ofstream(dico) << "3 k A\n";
    for (int i = 0; i < 4; i++) {
      std::string chemin = d.racine + "/r" + std::to_string(i), texte;
      for (int t = 0; t < 4; t++) texte += std::string(mots[t]) + " " + (justes[i][t] == '1' ? tags[t] : "C") + "\n";
      std::ofstream(chemin) << texte;
      resultats.push_back(chemin);
    }
  }
  std::string arguments(const std::string &options) const {
    std::string a = options + " --label first --label second --label 'the third' --label fourth " + q(gold) + " " +
                    q(resultats[0]) + " " + q(dico);
    for (size_t i = 1; i < resultats.size(); i++) a += " " + q(resultats[i]);
    return a;
  }
};

// The labels heading each band, in order: the lines followed by a rule of '='.
std::vector<std::string> bandes(const std::string &sortie) {
  std::vector<std::string> l = lignes_de(sortie), entetes;
  for (size_t i = 0; i + 1 < l.size(); i++)
    if (!l[i + 1].empty() && l[i + 1].find_first_not_of("= ") == std::string::npos) entetes.push_back(l[i]);
  return entetes;
}

std::string sans_blancs_multiples(const std::string &s) { return std::regex_replace(s, std::regex(" {2,}"), "|"); }

}  // namespace

TEST(Score, ReportsInBandsThatFitTheWidth) {
  quatre_resultats c;
  sortie_outil seul = lance_outil(c.d, SCORE_BIN, q(c.gold) + " " + q(c.resultats[0]) + " " + q(c.dico));
  ASSERT_EQ(seul.statut, 0) << seul.erreurs;
  size_t colonne = 0;  // the widest line of one report, the labels being shorter
  for (const std::string &l : lignes_de(seul.sortie)) colonne = std::max(colonne, l.size());

  sortie_outil une = lance_outil(c.d, SCORE_BIN, c.arguments(""));
  ASSERT_EQ(une.statut, 0) << une.erreurs;
  EXPECT_EQ(sans_blancs_multiples(bandes(une.sortie).at(0)), "first|second|the third|fourth");
  const struct {
    size_t largeur;
    std::vector<std::string> attendu;
  } cas[] = {
      {4 * colonne + 12, {"first|second|the third|fourth"}},  // exactly four columns and their gaps
      {4 * colonne + 11, {"first|second|the third", "fourth"}},
      {2 * colonne + 4, {"first|second", "the third|fourth"}},
      {2 * colonne + 3, {"first", "second", "the third", "fourth"}},
      {1, {"first", "second", "the third", "fourth"}},  // a column wider than the width stands alone
  };
  for (const auto &k : cas) {
    sortie_outil r = lance_outil(c.d, SCORE_BIN, c.arguments("--width " + std::to_string(k.largeur)));
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    std::vector<std::string> vues;
    for (const std::string &b : bandes(r.sortie)) vues.push_back(sans_blancs_multiples(b));
    EXPECT_EQ(vues, k.attendu) << k.largeur << "\n" << r.sortie;
    if (k.largeur >= colonne) {
      for (const std::string &l : lignes_de(r.sortie)) EXPECT_LE(l.size(), k.largeur) << l;
    }
  }
  // The widest band is the whole page: the same bytes as without --width.
  EXPECT_EQ(lance_outil(c.d, SCORE_BIN, c.arguments("--width 100000")).sortie, une.sortie);
  for (const char *mauvaise : {"0", "-3", "x", "12x", "", "100001"}) {
    sortie_outil r = lance_outil(c.d, SCORE_BIN, c.arguments("--width '" + std::string(mauvaise) + "'"));
    EXPECT_EQ(r.statut, 2) << mauvaise;
    EXPECT_NE(r.erreurs.find("--width needs a whole number"), std::string::npos) << r.erreurs;
  }
}

TEST(Score, ARowPerResultTheMostAccurateMarked) {
  quatre_resultats c;
  sortie_outil r = lance_outil(c.d, SCORE_BIN, c.arguments("--summary --width 80"));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  size_t debut = r.sortie.find("\nresult ");
  ASSERT_NE(debut, std::string::npos) << r.sortie;
  // By hand: 3/4, 2/4, 4/4, 3/4 over all; known words 3/3, 2/3, 3/3, 3/3; the unknown one
  // right only in the third.
  EXPECT_EQ(r.sortie.substr(debut + 1),
            "result      accuracy      known    unknown\n"
            "first        75.00 %   100.00 %     0.00 %\n"
            "second       50.00 %    66.67 %     0.00 %\n"
            "the third   100.00 %   100.00 %   100.00 %  <- the most accurate\n"
            "fourth       75.00 %   100.00 %     0.00 %\n");
  // Equal accuracies: the first of them is marked; a single result gets its row too.
  sortie_outil deux = lance_outil(c.d, SCORE_BIN,
                                  "--summary " + q(c.gold) + " " + q(c.resultats[0]) + " " + q(c.dico) + " " + q(c.resultats[3]));
  ASSERT_EQ(deux.statut, 0) << deux.erreurs;
  std::vector<std::string> l = lignes_de(deux.sortie);
  ASSERT_GE(l.size(), 2u);
  EXPECT_NE(l[l.size() - 2].find("<- the most accurate"), std::string::npos) << deux.sortie;
  EXPECT_EQ(l.back().find("<- the most accurate"), std::string::npos) << deux.sortie;
  sortie_outil un = lance_outil(c.d, SCORE_BIN, "--summary " + q(c.gold) + " " + q(c.resultats[1]) + " " + q(c.dico));
  EXPECT_TRUE(std::regex_search(un.sortie, std::regex("\nresult +accuracy +known +unknown\n\\S+ +50\\.00 % .*<- the most accurate\n$")))
      << un.sortie;
}

// --- the HTML page ----------------------------------------------------------------------

namespace {

// The lines of xmllint's output for an XPath query (no single quote in it) on the page.
std::vector<std::string> xpath(const dossier_run &d, const std::string &page, const std::string &requete) {
  return lignes_de(lance_outil(d, "xmllint", "--xpath " + q(requete) + " " + q(page)).sortie);
}

// 1,000 scored Brown words, AT NN VB . over and over; result i gets the first
// FAUX[i] of their NN wrong (VB given): accuracies 98.0 % and 97.9 %, a tenth of a point
// apart, and the seed's 76 % far below them.
struct pages_brown {
  dossier_run d;
  std::string gold = d.racine + "/gold", dico = d.racine + "/dico", page = d.racine + "/page.html";
  std::vector<std::string> resultats;
  pages_brown() {
    const char *tags[] = {"AT", "NN", "VB", "."}, *mots[] = {"the", "dog", "barks", "."};
    const int faux[] = {20, 21, 240};
    std::string g = "<s> ZTRM\n";
    for (int k = 0; k < 1000; k++) g += std::string(mots[k % 4]) + " " + tags[k % 4] + "\n";
    std::ofstream(gold) << g + "</s> ZTRM\n";
    std::ofstream(dico) << "1 the AT\n1 dog NN\n1 barks VB\n";
    for (int i = 0; i < 3; i++) {
      std::string r = "<s> ZTRM\n";
      for (int k = 0, n = 0; k < 1000; k++) {
        bool erreur = k % 4 == 1 && n < faux[i];
        if (erreur) n++;
        r += std::string(mots[k % 4]) + " " + (erreur ? "VB" : tags[k % 4]) + "\n";
      }
      resultats.push_back(d.racine + "/r" + std::to_string(i));
      std::ofstream(resultats.back()) << r + "</s> ZTRM\n";
    }
  }
  sortie_outil score(const std::string &options) const {
    return lance_outil(d, "env", "SOURCE_DATE_EPOCH=86400 " + std::string(SCORE_BIN) + " --html " + q(page) + " " +
                                     options + " " + q(gold) + " " + q(resultats[0]) + " " + q(dico) + " " +
                                     q(resultats[1]) + " " + q(resultats[2]));
  }
};

double nombre(const std::string &s) { return s.empty() ? -1.0 : std::stod(s); }

}  // namespace

TEST(RapportHtml, ATenthOfAPointShowsAndTheBestIsMarked) {
  pages_brown p;
  sortie_outil r = p.score("--label first --label second --label seed");
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  ASSERT_EQ(lance_outil(p.d, "xmllint", "--noout " + q(p.page)).statut, 0);
  // Error rates 2.0 % and 2.1 % over all words: their bars at least 2 px apart in length.
  double a = nombre(xpath(p.d, p.page, "string(//*[@id=\"erreur-0-0\"]/@width)").at(0));
  double b = nombre(xpath(p.d, p.page, "string(//*[@id=\"erreur-1-0\"]/@width)").at(0));
  double seed = nombre(xpath(p.d, p.page, "string(//*[@id=\"erreur-2-0\"]/@width)").at(0));
  EXPECT_GT(a, 0);
  EXPECT_GE(b - a, 2.0) << a << " " << b;
  // The seed's 24 % is beyond the scale fitted to the others: cut at its end, and said.
  EXPECT_GE(seed, b);
  EXPECT_EQ(xpath(p.d, p.page, "count(//*[contains(text(), \"24.00 % (off the scale)\")])").at(0), "1");
  // The scale is written under the bars.
  EXPECT_EQ(xpath(p.d, p.page, "count(//*[starts-with(text(), \"error rate, % (a line every\")])").at(0), "3");
  // The most accurate, "first" (98.0 %), is marked in the table's header and named above it.
  EXPECT_EQ(xpath(p.d, p.page, "string(//th[span[@id=\"meilleur\"]])").at(0), "first \xe2\x98\x85 most accurate");
  EXPECT_EQ(xpath(p.d, p.page, "string(//p[@class=\"verdict\"]/b)").at(0), "first");
}

// Error rates all high and equal but one: the scale starts a step below them so that
// their bars show, and the far one is cut; one point long at least.
TEST(RapportHtml, HighEqualRatesKeepBarsOfTheirOwn) {
  dossier_run d;
  std::string gold, justes[3];
  const int nb_justes[] = {4, 4, 2};
  for (int k = 0; k < 10; k++) {
    gold += "w A\n";
    for (int i = 0; i < 3; i++) justes[i] += k < nb_justes[i] ? "w A\n" : "w B\n";
  }
  std::ofstream(d.racine + "/gold") << gold;
  std::ofstream(d.racine + "/dico") << "1 w A\n";
  std::string arguments = "--html " + q(d.racine + "/p.html") + " " + q(d.racine + "/gold");
  for (int i = 0; i < 3; i++) {
    std::ofstream(d.racine + "/r" + std::to_string(i)) << justes[i];
    arguments += " " + q(d.racine + "/r" + std::to_string(i)) + (i == 0 ? " " + q(d.racine + "/dico") : "");
  }
  ASSERT_EQ(lance_outil(d, SCORE_BIN, arguments).statut, 0);
  const std::string page = d.racine + "/p.html";
  double a = nombre(xpath(d, page, "string(//*[@id=\"erreur-0-0\"]/@width)").at(0));
  double b = nombre(xpath(d, page, "string(//*[@id=\"erreur-1-0\"]/@width)").at(0));
  double c = nombre(xpath(d, page, "string(//*[@id=\"erreur-2-0\"]/@width)").at(0));
  EXPECT_GT(a, 20.0);
  EXPECT_EQ(a, b);
  EXPECT_GT(c, 4 * a);
  // Every word is known: the known words' group is the same as all words', and the
  // unknown words' has no bar.
  EXPECT_EQ(xpath(d, page, "count(//*[contains(text(), \"80.00 % (off the scale)\")])").at(0), "2");
  EXPECT_EQ(xpath(d, page, "count(//*[starts-with(text(), \"error rate, % (from 59.8, a line every 0.2 points)\")])").at(0),
            "2");
  EXPECT_EQ(xpath(d, page, "count(//*[@id=\"erreur-0-2\"])").at(0), "0");
}

TEST(RapportHtml, NoAbsolutePathAndWhereItComesFrom) {
  pages_brown p;
  // Without labels the results are named by their paths: relative too.
  sortie_outil r = p.score("");
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  std::string page = lit_fichier(p.page);
  // The files lie outside the project: named from the current folder, "../" first.
  for (size_t k = page.find(p.d.racine); k != std::string::npos; k = page.find(p.d.racine, k + 1))
    EXPECT_TRUE(k >= 2 && page.compare(k - 2, 2, "..") == 0) << page.substr(k - 20, 60);
  // No path that starts at the root, in text or attribute: '/' only after '<' (a closing
  // tag), inside a name or a number, or in the SVG namespace's URL.
  std::string sans_ns = std::regex_replace(page, std::regex("http://www\\.w3\\.org/2000/svg"), "");
  EXPECT_FALSE(std::regex_search(sans_ns, std::regex("[\\s>\"'(=]/[A-Za-z.~]"))) << page.substr(0, 2000);
  // The version, the commit (the build's, when it has one) and the date that made it.
  std::string origine = xpath(p.d, p.page, "string(//p[@id=\"origine\"])").at(0);
  EXPECT_TRUE(std::regex_match(origine, std::regex("Made by score \\(etiqueteur [0-9.]+\\)(, commit [0-9a-f]+(-dirty)?)?, "
                                                   "on 1970-01-02 00:00 UTC\\.")))
      << origine;
}

TEST(RapportHtml, EachModelsFileSizeLearningTimeAndTaggingSpeed) {
  pages_brown p;
  std::ofstream(p.d.racine + "/m.model") << std::string(1234567, 'x');
  sortie_outil r = p.score("--model " + q(p.d.racine + "/m.model") + " --model - --model - --learning-time 2.5 " +
                           "--learning-time - --learning-time 12 --tagging-time 0.25 --tagging-time - --tagging-time -");
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_EQ(xpath(p.d, p.page, "string(//td[@id=\"taille-0\"])").at(0), "1.2 MB 1234567 bytes");
  EXPECT_EQ(xpath(p.d, p.page, "string(//td[@id=\"taille-1\"])").at(0), "\xe2\x80\x94");
  EXPECT_EQ(xpath(p.d, p.page, "string(//td[@id=\"apprentissage-0\"])").at(0), "2.5 s");
  EXPECT_EQ(xpath(p.d, p.page, "string(//td[@id=\"apprentissage-2\"])").at(0), "12.0 s");
  // 1,000 words in 0.25 s.
  EXPECT_EQ(xpath(p.d, p.page, "string(//td[@id=\"vitesse-0\"])").at(0), "4000 words/s 0.25 s");
  EXPECT_EQ(xpath(p.d, p.page, "string(//td[@id=\"vitesse-1\"])").at(0), "\xe2\x80\x94");
  // Without any of those options the page has no such rows.
  ASSERT_EQ(p.score("").statut, 0);
  EXPECT_EQ(xpath(p.d, p.page, "count(//td[@id=\"taille-0\"])").at(0), "0");
  const struct {
    std::string options;
    int statut;  // 2: a usage error, 1: a file that cannot be read
    std::string message;
  } erreurs[] = {
      {"--model " + q(p.d.racine + "/m.model"), 2, "1 --model for 3 results"},
      {"--tagging-time 1 --tagging-time 2", 2, "2 --tagging-time for 3 results"},
      {"--learning-time x --learning-time 1 --learning-time 1", 2, "--learning-time needs a number of seconds"},
      {"--model " + q(p.d.racine + "/absent") + " --model - --model -", 1, "cannot read the model file"},
  };
  for (const auto &e : erreurs) {
    sortie_outil k = p.score(e.options);
    EXPECT_EQ(k.statut, e.statut) << e.options;
    EXPECT_NE(k.erreurs.find(e.message), std::string::npos) << k.erreurs;
  }
}

TEST(RapportHtml, GlossaryOfTheBrownTagsReachedFromTheFigures) {
  pages_brown p;
  ASSERT_EQ(p.score("").statut, 0);
  // Every Brown tag has its row with a meaning and its universal tag.
  EXPECT_EQ(xpath(p.d, p.page, "count(//h2[@id=\"tags\"])").at(0), "1");
  EXPECT_EQ(xpath(p.d, p.page, "count(//table[@class=\"glossaire\"]/tr[td])").at(0), "105");
  for (const auto &[tag, sens, upos] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"PPSS", "other personal pronoun as a subject: I, we, you, they", "PRON"},
           {"BEDZ", "was", "AUX"},
           {"QL", "qualifier of an adjective or adverb: very, so, too, as (as long as)", "ADV"},
           {"CS", "subordinating conjunction: that, as, if, than, because, while", "SCONJ"}}) {
    std::string ligne = "//table[@class=\"glossaire\"]/tr[td[1]=\"" + tag + "\"]";
    EXPECT_EQ(xpath(p.d, p.page, "string(" + ligne + "/td[2])").at(0), sens) << tag;
    EXPECT_EQ(xpath(p.d, p.page, "string(" + ligne + "/td[3])").at(0), upos) << tag;
  }
  // Each tag name on the heat maps and the F1 bars links to the row of its tag.
  std::vector<std::string> liens = xpath(p.d, p.page, "//*[local-name()=\"a\"]/@href");
  ASSERT_GE(liens.size(), 3u * 2 * 3 + 3);  // 3 tags, 3 maps (rows and columns), the F1 bars
  for (const std::string tag : {"NN", "VB", "AT"}) {
    std::string id = xpath(p.d, p.page, "string(//table[@class=\"glossaire\"]/tr[td[1]=\"" + tag + "\"]/@id)").at(0);
    ASSERT_FALSE(id.empty()) << tag;
    // The maps' rows and columns and the F1 bars: 3 + 3 + 1 links, each text its tag.
    EXPECT_EQ(xpath(p.d, p.page, "count(//*[local-name()=\"a\"][@href=\"#" + id + "\"])").at(0), "7") << tag;
    EXPECT_EQ(xpath(p.d, p.page, "count(//*[local-name()=\"a\"][@href=\"#" + id + "\"]/*[local-name()=\"text\"][text()=\"" + tag + "\"])").at(0), "7") << tag;
  }
}

TEST(RapportHtml, ATagSetOfOnesOwnShowsItsTagsAlone) {
  quatre_resultats c;  // tags A, B, C
  std::string page = c.d.racine + "/page.html";
  ASSERT_EQ(lance_outil(c.d, SCORE_BIN, "--html " + q(page) + " " + c.arguments("")).statut, 0);
  EXPECT_EQ(xpath(c.d, page, "count(//table[@class=\"glossaire\"]/tr[td])").at(0), "3");
  EXPECT_EQ(xpath(c.d, page, "count(//table[@class=\"glossaire\"]//th[text()=\"meaning\"])").at(0), "0");
  EXPECT_EQ(xpath(c.d, page, "string(//table[@class=\"glossaire\"]/tr[td][1]/td[1])").at(0), "A");
  EXPECT_EQ(xpath(c.d, page, "count(//*[local-name()=\"a\"][@href=\"#tag-0\"])").at(0), "9");  // A: 4 maps x 2, F1
}

// --- learning's progress ------------------------------------------------------------------

namespace {

// A stand-in for entraine: three lines, the last one long, then the status given.
std::string faux_entraine(const dossier_run &d, int statut) {
  std::string chemin = d.racine + "/entraine";
  std::ofstream(chemin) << "#!/bin/sh\necho \"pass 1: held-out 96.9 %\"\necho \"pass 2: held-out 97.3 %\"\n"
                           "echo \"" + std::string(150, 'x') + "\"\nexit " + std::to_string(statut) + "\n";
  std::system(("chmod +x " + q(chemin)).c_str());
  return chemin;
}

}  // namespace

TEST(Apprend, NotOnATerminalPlainLinesBetweenWhatItTakesAndTheTimeItTook) {
  dossier_run d;
  const std::string journal = d.racine + "/journal";
  sortie_outil r = lance_outil(d, "bash", q(APPREND_SH) + " " + q(faux_entraine(d, 0)) + " 'about 45 s' " + q(journal));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_TRUE(std::regex_match(r.sortie, std::regex("   this takes about 45 s\n   pass 1: held-out 96\\.9 %\n"
                                                    "   pass 2: held-out 97\\.3 %\n   x{150}\n   learnt in [0-9]+\\.[0-9] s\n")))
      << r.sortie;
  EXPECT_EQ(lit_fichier(journal), "pass 1: held-out 96.9 %\npass 2: held-out 97.3 %\n" + std::string(150, 'x') + "\n");
  // entraine's failure is the script's, and no time is claimed for it.
  r = lance_outil(d, "bash", q(APPREND_SH) + " " + q(faux_entraine(d, 3)) + " 'about 45 s' ''");
  EXPECT_EQ(r.statut, 3);
  EXPECT_EQ(r.sortie.find("learnt in"), std::string::npos) << r.sortie;
}

TEST(Apprend, OnATerminalEachLineRewrittenInPlaceWithinItsWidth) {
  dossier_run d;
  if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  const std::string typescript = d.racine + "/typescript";
  std::string commande = "stty cols 60; bash " + q(APPREND_SH) + " " + q(faux_entraine(d, 0)) + " 'about 45 s' ''";
  const std::string mot = "'" + std::regex_replace(commande, std::regex("'"), "'\\''") + "'";  // one shell word
  sortie_outil r = lance_outil(d, "timeout", "20 script -qec " + mot + " " + q(typescript));
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  std::string t = lit_fichier(typescript);
  // script(1) writes the terminal's line ends as CR LF; 60 columns less the indent of 3 and a spare one.
  EXPECT_NE(t.find("   this takes about 45 s\r\n\r\033[K   pass 1: held-out 96.9 %\r\033[K   pass 2: held-out 97.3 %"
                   "\r\033[K   " + std::string(56, 'x') + "\r\n   learnt in "),
            std::string::npos)
      << t;
}
