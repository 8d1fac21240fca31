// The tagging stage as a user sees it: the result file, the progress bar, write failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "etiquetage.h"
#include "harness.h"
#include "modele_comptes.h"
#include "sdg_ht.h"
#include "viterbi.h"

using namespace std::string_literals;

namespace {

// Runs the "rapports" model (no training) on the given test text.
resultat_run etiquette(const std::string &texte, dossier_run &d) {
  d.copie_fixture("rapports");
  d.ecrit("test", texte);
  return d.lance();
}

// The progress bar: what follows the scale line up to the end of the output.
std::string barre(const std::string &sortie) {
  const std::string echelle = "100%|\n";
  size_t p = sortie.rfind(echelle);
  return p == std::string::npos ? "?" : sortie.substr(p + echelle.size());
}

}  // namespace

TEST(Etiquetage, SentencesAreDecodedAndWrittenWithTheirClosingToken) {
  dossier_run d;
  resultat_run r = etiquette("the dog runs fast .\n</s>\n\n</s> </s>\tthe dog", d);
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  // Two "</s>" in a row make a sentence of one token; the unfinished last one is dropped.
  EXPECT_EQ(r.resultat,
            "the AT\ndog NN\nruns VB\nfast RB\n. .\n</s> ZTRM\n"
            "</s> ZTRM\n"
            "</s> ZTRM\n");
}

TEST(Etiquetage, EmptyOrBlankTextGivesAnEmptyResultAndTheFirstCellOnly) {
  for (const char *texte : {"", " \n\t\n", "the dog"}) {
    dossier_run d;
    resultat_run r = etiquette(texte, d);
    EXPECT_EQ(r.statut, 0);
    EXPECT_TRUE(r.resultat_existe);
    EXPECT_EQ(r.resultat, "");
    EXPECT_EQ(barre(r.sortie), "|\n");
  }
}

TEST(Etiquetage, ProgressBarGainsACellPerTwoPercentStrictlyBelow) {
  // total 1000 bytes; the first sentence brings the count to 130 (13 %: cells 2..12),
  // the second to 250 (25 %: cells 14..24).
  std::string texte = std::string(124, 'a') + " </s>\n" + std::string(114, 'b') + " </s>\n";
  texte += std::string(1000 - texte.size(), '\n');
  dossier_run d;
  resultat_run r = etiquette(texte, d);
  EXPECT_EQ(barre(r.sortie), "|" + std::string(12, '|') + "\n");
  // A sentence that stays at 2 % or below prints nothing.
  dossier_run d2;
  std::string court = "a </s>\n" + std::string(400, ' ');
  EXPECT_EQ(barre(etiquette(court, d2).sortie), "|\n");
}

TEST(Etiquetage, ProgressBarIsExactlyFiftyCellsWhenEachTokenHasOneLineEnd) {
  std::string texte;
  for (int i = 0; i < 300; i++) texte += (i % 7 == 6 ? "</s>\n" : "the\n");
  texte += "</s>\n";
  dossier_run d;
  resultat_run r = etiquette(texte, d);
  EXPECT_EQ(barre(r.sortie), std::string(50, '|') + "\n");
}

TEST(Etiquetage, TokensAndSentencesOfAnyLength) {
  std::string long_mot(1000000, 'x');
  std::string texte = long_mot + " </s>\n";
  std::string attendu = long_mot + " ";
  dossier_run d;
  resultat_run r = etiquette(texte, d);
  ASSERT_EQ(r.statut, 0) << r.erreurs;
  EXPECT_TRUE(r.resultat.compare(0, attendu.size(), attendu) == 0) << "a long token is written whole";
  std::string phrase, lignes;
  for (int i = 0; i < 5000; i++) phrase += "dog ";
  dossier_run d2;
  r = etiquette(phrase + "</s>\n", d2);
  for (int i = 0; i < 5000; i++) lignes += "dog NN\n";
  EXPECT_TRUE(r.resultat == lignes + "</s> ZTRM\n") << "5001 tokens in one sentence, " << r.resultat.size() << " bytes";
}

TEST(Etiquetage, ResultThatCannotBeOpenedOrWritten) {
  dossier_run d;
  std::filesystem::create_directory(d.data() + "/result_etiquetage_plus");
  resultat_run r = etiquette("the </s>\n", d);
  EXPECT_EQ(r.statut, 255);
  EXPECT_NE(r.sortie.find("\nImposible d'ouvrir le fichier resultat\n"), std::string::npos);
  EXPECT_EQ(r.erreurs, "fopen: Is a directory\n");

  // A disk that fills up: files may not grow past 3072 bytes, which the console (about
  // 2.4 kB) does not reach and the result of 150 sentences (3.6 kB, written at the close)
  // or of 20000 (while writing) does. The earlier result stays, and nothing is left
  // beside it.
  for (int phrases : {150, 20000}) {
    dossier_run plein;
    std::string texte;
    for (int i = 0; i < phrases; i++) texte += "the dog </s>\n";
    plein.copie_fixture("rapports");
    plein.ecrit("test", texte);
    plein.ecrit("result_etiquetage_plus", "earlier run\n");
    resultat_run echec = plein.lance("", "ulimit -f 6; trap '' XFSZ;");
    EXPECT_EQ(echec.statut, 255) << phrases;
    EXPECT_NE(echec.sortie.find("Imposible d'ecrire le fichier resultat\n"), std::string::npos);
    EXPECT_EQ(echec.erreurs, phrases < 170 ? "fclose: File too large\n" : "fwrite: File too large\n");
    EXPECT_EQ(echec.resultat, "earlier run\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(plein.data()), {}), 6) << "a file was left behind";
  }
}

// The tagging of a long text on several threads, against a plain reading of the same
// text computed here: tokens split at ASCII whitespace, sentences cut at "</s>", each
// decoded on its own, the bar recomputed after each sentence.
namespace {

struct ModeleEtiquetage {
  static const int n = 3;
  double pi[n] = {0.25, 0.5, 0.25};
  double lignes_trans[n][n] = {{0.5, 0.25, 0.25}, {0.25, 0.25, 0.5}, {0.5, 0.5, 0.0}};
  double *trans[n] = {lignes_trans[0], lignes_trans[1], lignes_trans[2]};
  char noms[n][4] = {"AT", "NN", "END"};
  char *tab_cat[n] = {noms[0], noms[1], noms[2]};
  std::vector<std::vector<double>> lignes;
  std::vector<std::string> clefs;
  sdg_ht *emis = sdg_ht_cree(5);

  ModeleEtiquetage() {
    const std::vector<std::pair<std::string, std::vector<double>>> mots = {
        {"the", {0.5, 0, 0}}, {"dog", {0, 0.25, 0.125}}, {"runs", {0.125, 0.5, 0}}, {"</s>", {0, 0, 0.5}}, {"", {0, 0.5, 0}}};
    lignes.reserve(mots.size());
    clefs.reserve(mots.size());
    for (const auto &m : mots) {
      clefs.push_back(m.first);
      lignes.push_back(m.second);
      sdg_ht_insere(emis, clefs.back().data(), lignes.back().data());
    }
  }
  ~ModeleEtiquetage() {
    for (sdg_ht_parcours p = sdg_ht_parcours_debut(emis); sdg_lcn *m = sdg_ht_parcours_suivant(&p);) free(m);
    sdg_ht_detruit(emis);
  }
};

bool blanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Result file and console of the plain reading.
std::pair<std::string, std::string> reference(const std::string &texte, ModeleEtiquetage &m) {
  std::string resultat, console;
  std::vector<std::string> phrase;
  long long progression = 0, palier = 0, total = static_cast<long long>(texte.size());
  for (size_t p = 0;;) {
    while (p < texte.size() && blanc(texte[p])) p++;
    if (p == texte.size()) break;
    size_t debut = p;
    while (p < texte.size() && !blanc(texte[p])) p++;
    phrase.push_back(texte.substr(debut, p - debut));
    progression += static_cast<long long>(p - debut) + 1;
    if (phrase.back() != "</s>") continue;
    std::vector<char *> mots;
    for (std::string &mot : phrase)
      mots.push_back(mot.find('\0') == std::string::npos ? mot.data() : const_cast<char *>(""));
    int *c = viterbi(m.pi, m.emis, m.trans, mots.data(), static_cast<int>(mots.size()), m.n);
    for (size_t i = 0; i < phrase.size(); i++) resultat += phrase[i] + " " + m.tab_cat[c[i]] + "\n";
    free(c);
    phrase.clear();
    while (palier + 2 < progression * 100 / total) {
      palier += 2;
      console += "|";
    }
  }
  return {resultat, console};
}

std::string contenu(FILE *f) {
  std::string s;
  rewind(f);
  char tampon[65536];
  size_t lus;
  while ((lus = fread(tampon, 1, sizeof tampon, f)) > 0) s.append(tampon, lus);
  return s;
}

std::pair<std::string, std::string> etiquette_fils(const std::string &texte, ModeleEtiquetage &m, int nb_fils) {
  FILE *in = tmpfile(), *out = tmpfile(), *console = tmpfile();
  fwrite(texte.data(), 1, texte.size(), in);
  rewind(in);
  modele md = {};
  md.genre = &GENRE_HMM1;
  md.numero = nouveau_numero_modele();
  md.nb_cat = m.n;
  md.tab_cat = m.tab_cat;
  tables_comptes tables = {};
  tables.pi = m.pi;
  tables.bigram = m.trans;
  md.donnees = &tables;
  md.source = source_table(m.emis);
  EXPECT_TRUE(etiquette_texte(in, "test", out, console, static_cast<long long>(texte.size()), &md, nb_fils));
  std::pair<std::string, std::string> r = {contenu(out), contenu(console)};
  fclose(in);
  fclose(out);
  fclose(console);
  return r;
}

}  // namespace

TEST(Etiquetage, ThreadsGiveTheResultAndBarOfAPlainReading) {
  // About 3 MB, so some fifty pieces: whitespace of every kind and amount, unknown
  // words, tokens that only look like "</s>", a token holding a NUL byte, one token of
  // 200,000 bytes and one sentence of 300,000 bytes, both across several pieces.
  std::mt19937 gen(5);
  const std::vector<std::string> jetons = {"the", "dog", "runs", "cat", "</s>x", "a</s>", "</s></s>", "T\0e"s};
  const std::vector<std::string> blancs = {" ", "\n", "\t", "  ", "\r\n", "\n\n\n", "\v\f"};
  std::string corps;
  while (corps.size() < 3000000) {
    int longueur = static_cast<int>(gen() % 40);
    if (gen() % 500 == 0) corps += std::string(200000, 'x') + " ";
    if (gen() % 500 == 0) longueur = 60000;
    for (int k = 0; k < longueur; k++) corps += jetons[gen() % jetons.size()] + blancs[gen() % blancs.size()];
    corps += "</s>" + blancs[gen() % blancs.size()];
  }
  ModeleEtiquetage m;
  const std::vector<std::pair<const char *, std::string>> textes = {
      {"ends inside a sentence", corps + "the dog"},
      {"ends right after </s>", corps + "dog </s>"},
      {"starts with whitespace, no </s> at all", "\n\n" + std::string(300000, 'y') + " the dog"},
  };
  for (const auto &[nom, texte] : textes) {
    std::pair<std::string, std::string> attendu = reference(texte, m);
    for (int nb_fils : {1, 2, 7}) {
      std::pair<std::string, std::string> r = etiquette_fils(texte, m, nb_fils);
      EXPECT_TRUE(r.first == attendu.first) << nom << ", " << nb_fils << " threads: result file differs";
      EXPECT_EQ(r.second, attendu.second) << nom << ", " << nb_fils << " threads";
    }
  }
}
