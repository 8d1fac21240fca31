// The C interface: models loaded from a data folder or a model file, sentences and texts
// tagged as etiquette tags them, posteriors, errors as values, one model on many threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "etiquette.h"
#include "harness.h"

namespace {

// The small "rapports" model, loaded from a scratch copy.
struct modele_rapports {
  // The destructor body frees the model first; the folder is removed after that, when the member d
  // is destroyed.
  dossier_run d;
  etq_modele *m = nullptr;
  modele_rapports() {
    d.copie_fixture("rapports");
    etq_erreur e;
    // A fatal assertion cannot be used in a constructor, so a failed load is only recorded and the
    // test body still runs. A test that needs the model can check m itself.
    EXPECT_EQ(etq_charge_donnees(d.data().c_str(), &m, &e), ETQ_OK) << e.message;
  }
  ~modele_rapports() { etq_libere_modele(m); }
};

std::vector<std::string> tags_de(const etq_modele *m, const std::vector<const char *> &mots, etq_espace *e) {
  // Codes start at -1, so a word the call leaves unwritten comes out as "?" in the result and
  // shows up in the comparison instead of being passed to etq_nom_tag.
  std::vector<int> codes(mots.size(), -1);
  EXPECT_EQ(etq_etiquette_phrase(m, e, mots.data(), mots.size(), codes.data(), nullptr, nullptr), ETQ_OK);
  std::vector<std::string> tags;
  for (int c : codes) tags.push_back(c >= 0 ? etq_nom_tag(m, c) : "?");
  return tags;
}

TEST(ApiC, TagsASentenceAsTheProgram) {
  modele_rapports r;
  ASSERT_NE(r.m, nullptr);
  EXPECT_STREQ(etq_genre(r.m), "hmm1");
  EXPECT_EQ(etq_a_probabilites(r.m), 1);
  EXPECT_EQ(etq_nb_tags(r.m), 14);
  // With 14 tags the valid codes are 0 to 13; 14 and -1 are the nearest values outside on either
  // side.
  EXPECT_EQ(etq_nom_tag(r.m, 14), nullptr);
  EXPECT_EQ(etq_nom_tag(r.m, -1), nullptr);
  etq_espace *e = nullptr;
  ASSERT_EQ(etq_nouvel_espace(&e, nullptr), ETQ_OK);
  // The tags etiqueteur gives these sentences with the same files; an empty token and
  // an unknown one are words no entry holds.
  EXPECT_EQ(tags_de(r.m, {"the", "dog", "runs", "fast", "."}, e),
            (std::vector<std::string>{"AT", "NN", "VB", "RB", "."}));
  EXPECT_EQ(tags_de(r.m, {"he", "can"}, e), (std::vector<std::string>{"PPS", "MD"}));
  EXPECT_EQ(tags_de(r.m, {"the", "", "runs"}, e), tags_de(r.m, {"the", "zebra", "runs"}, e));
  // No token: nothing written, success.
  int garde = 7;
  // garde is a marker: still holding 7 afterwards, it proves that a sentence of no token writes no
  // code.
  EXPECT_EQ(etq_etiquette_phrase(r.m, e, nullptr, 0, &garde, nullptr, nullptr), ETQ_OK);
  EXPECT_EQ(garde, 7);
  etq_libere_espace(e);
}

TEST(ApiC, PosteriorsAndTheBestTags) {
  modele_rapports r;
  etq_espace *e = nullptr;
  ASSERT_EQ(etq_nouvel_espace(&e, nullptr), ETQ_OK);
  const std::vector<const char *> mots = {"the", "dog", "runs", "fast", "."};
  const int nb = etq_nb_tags(r.m);
  std::vector<int> codes(mots.size());
  // One row per word and one column per tag, here 5 x 14 = 70 cells, with row i starting at i *
  // nb. The filler -1.0 makes a cell that was never written fail the check that probabilities are
  // not negative.
  std::vector<double> probas(mots.size() * nb, -1.0);
  ASSERT_EQ(etq_etiquette_phrase(r.m, e, mots.data(), mots.size(), codes.data(), probas.data(), nullptr), ETQ_OK);
  for (size_t i = 0; i < mots.size(); i++) {
    const double *rang = probas.data() + i * nb;
    double somme = 0;
    for (int c = 0; c < nb; c++) {
      EXPECT_GE(rang[c], 0.0);
      somme += rang[c];
    }
    EXPECT_NEAR(somme, 1.0, 1e-12) << mots[i];
    // The tags to list: the tag given first, then by falling probability, none of 0.
    std::vector<int> liste(static_cast<size_t>(nb));
    // The fourth argument is the room in liste, here enough for all the tags; the return value is
    // how many entries were written, and the loops below must not read past it.
    int n = etq_meilleurs_tags(rang, nb, codes[i], nb, liste.data());
    ASSERT_GE(n, 1);
    EXPECT_EQ(liste[0], codes[i]);
    // Starts at 2 because entry 0 is the sentence's own tag whatever its rank, so entry 1 may be
    // more probable than it. For the same reason the check for nonzero probabilities starts at 1.
    for (int k = 2; k < n; k++) EXPECT_GE(rang[liste[k - 1]], rang[liste[k]]);
    for (int k = 1; k < n; k++) EXPECT_GT(rang[liste[k]], 0.0);
  }
  int liste[2];
  // A tag code equal to nb is one past the last, and in the next call a room of 0 leaves nothing
  // to fill; both give a count of 0.
  EXPECT_EQ(etq_meilleurs_tags(probas.data(), nb, nb, 2, liste), 0);
  EXPECT_EQ(etq_meilleurs_tags(probas.data(), nb, 0, 0, liste), 0);
  etq_libere_espace(e);
}

// A model file of each kind that entraine writes loads, and tags as etiquette --model
// tags the same tokens.
TEST(ApiC, ModelFilesOfEveryKind) {
  const std::vector<const char *> mots = {"The", "jury", "said", "zorblex", "."};
  // The same string is the --type given to entraine and the kind the loaded model must report.
  for (const char *genre : {"hmm2", "perceptron"}) {
    dossier_run d;
    const std::string chemin = d.racine + "/modele";
    const std::string options = std::string("--type ") + genre + (genre == std::string("perceptron") ? " --passes 1" : "");
    sortie_outil s = lance_outil(d, ENTRAINE_BIN, options + " --all '" + fixture("corpus_mini") + "' '" + chemin + "'");
    ASSERT_EQ(s.statut, 0) << s.erreurs;
    etq_modele *m = nullptr;
    etq_erreur e;
    ASSERT_EQ(etq_charge_modele(chemin.c_str(), &m, &e), ETQ_OK) << e.message;
    EXPECT_STREQ(etq_genre(m), genre);
    etq_espace *w = nullptr;
    ASSERT_EQ(etq_nouvel_espace(&w, nullptr), ETQ_OK);
    // The words go to both sides in the same order: the library gets them as an array, the tool as
    // one line joined by spaces. The tags of both are then joined the same way, so a single string
    // comparison covers the sentence.
    std::string attendu;
    for (const std::string &t : tags_de(m, mots, w)) attendu += (attendu.empty() ? "" : " ") + t;
    std::string ligne;
    for (const char *mot : mots) ligne += std::string(ligne.empty() ? "" : " ") + mot;
    d.ecrit("texte", ligne + "\n");
    s = lance_outil(d, ETIQUETTE_BIN, "--model '" + chemin + "' --tokenized --format columns '" + d.data() + "/texte'");
    ASSERT_EQ(s.statut, 0) << s.erreurs;
    std::string vus;
    // Keeps what follows the first tab of each output line, which is the tag, and skips the empty
    // line that ends a sentence.
    for (size_t p = 0; p < s.sortie.size();) {
      size_t f = s.sortie.find('\n', p);
      std::string l = s.sortie.substr(p, f - p);
      if (!l.empty()) vus += (vus.empty() ? "" : " ") + l.substr(l.find('\t') + 1);
      p = f + 1;
    }
    EXPECT_EQ(attendu, vus) << genre;
    if (!etq_a_probabilites(m)) {
      // A kind without probabilities says so, its name in the message, in both calls.
      std::vector<int> codes(mots.size());
      std::vector<double> probas(mots.size() * static_cast<size_t>(etq_nb_tags(m)));
      const std::string message = std::string("the model kind ") + genre + " states no probabilities";
      // Passing a non-null probas is what asks for probabilities; the earlier call through tags_de
      // passed null there and succeeded with the same model.
      EXPECT_EQ(etq_etiquette_phrase(m, w, mots.data(), mots.size(), codes.data(), probas.data(), &e),
                ETQ_SANS_PROBABILITES);
      EXPECT_EQ(e.statut, ETQ_SANS_PROBABILITES);
      EXPECT_EQ(e.message, message);
      etq_texte *t = nullptr;
      // 8 is the byte length of the text and the 1 after it asks for probabilities. The refusal
      // must leave t null, so there is nothing to free.
      EXPECT_EQ(etq_etiquette_texte(m, w, "The jury", 8, 1, &t, &e), ETQ_SANS_PROBABILITES);
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(e.message, message);
    }
    etq_libere_espace(w);
    etq_libere_modele(m);
  }
}

TEST(ApiC, ErrorsAreValuesWithTheirMessages) {
  struct cas_erreur {
    const char *fichier;  // the data file replaced, null to load a model file instead
    const char *contenu;  // its new contents, null to remove it
    etq_statut statut;
    const char *message;  // what the message holds, after the folder
  };
  // Where a message holds a number after the file name, it is the line at fault: in brown.train.2g
  // the first line starts with a count, the second with "many", so ":2:" is expected.
  const cas_erreur cas[] = {
      {"dico", nullptr, ETQ_FICHIER_ABSENT, "/dico: No such file or directory"},
      {"brown.tagset", nullptr, ETQ_FICHIER_ABSENT, "/brown.tagset"},
      {"brown.train.2g", "2 ZTRM AT\nmany AT NN\n", ETQ_DONNEES, "/brown.train.2g:2:"},
      {"dico", "3 the XYZ\n", ETQ_DONNEES, "/dico:1:"},
      {"dico", "", ETQ_DONNEES, "/dico: the lexicon holds no word"},
      {"brown.tagset", "", ETQ_DONNEES, "/brown.tagset: the tag set holds no category"},
      {nullptr, nullptr, ETQ_FICHIER_ABSENT, "/absent.model: No such file or directory"},
      {nullptr, "not a model", ETQ_DONNEES, "/absent.model"},
  };
  for (const cas_erreur &c : cas) {
    dossier_run d;
    d.copie_fixture("rapports");
    etq_modele *m = nullptr;
    etq_erreur e;
    etq_statut s;
    // Three set-ups: a file of the folder removed, a file of the folder replaced, or a model file
    // that is either never created or filled with the given text.
    if (c.fichier != nullptr) {
      if (c.contenu == nullptr) std::remove((d.data() + "/" + c.fichier).c_str());
      else d.ecrit(c.fichier, c.contenu);
      s = etq_charge_donnees(d.data().c_str(), &m, &e);
    } else {
      if (c.contenu != nullptr) d.ecrit("absent.model", c.contenu);
      s = etq_charge_modele((d.data() + "/absent.model").c_str(), &m, &e);
    }
    EXPECT_EQ(s, c.statut) << e.message;
    EXPECT_EQ(e.statut, c.statut);
    // A failed load leaves the pointer null, so these cases have no model to free.
    EXPECT_EQ(m, nullptr);
    // The message must hold the full path, since the folder is put in front of the expected text.
    EXPECT_NE(std::string(e.message).find(d.data() + c.message), std::string::npos) << e.message;
    // Without a place for the message, the same status.
    if (c.fichier != nullptr) {
      EXPECT_EQ(etq_charge_donnees(d.data().c_str(), &m, nullptr), c.statut);
    }
  }
  // Null arguments, and probabilities asked of nothing: statuses, nothing written.
  modele_rapports r;
  etq_espace *e = nullptr;
  ASSERT_EQ(etq_nouvel_espace(&e, nullptr), ETQ_OK);
  etq_erreur err;
  const char *mots[] = {"the", nullptr};
  int codes[2] = {-1, -1};
  // The count of 2 takes in the null second token. codes[0] must still be -1 afterwards: the valid
  // first token gets no code either, so a caller never sees half a sentence.
  EXPECT_EQ(etq_etiquette_phrase(r.m, e, mots, 2, codes, nullptr, &err), ETQ_ARGUMENT);
  EXPECT_STREQ(err.message, "null token");
  EXPECT_EQ(codes[0], -1);
  // From here each call has a different argument missing; the count is 1, so the null token is not
  // what is refused.
  EXPECT_EQ(etq_etiquette_phrase(nullptr, e, mots, 1, codes, nullptr, &err), ETQ_ARGUMENT);
  EXPECT_EQ(etq_charge_donnees(nullptr, nullptr, &err), ETQ_ARGUMENT);
  etq_texte *t = nullptr;
  EXPECT_EQ(etq_etiquette_texte(r.m, e, nullptr, 3, 0, &t, &err), ETQ_ARGUMENT);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(etq_nouvel_espace(nullptr, &err), ETQ_ARGUMENT);
  // A success clears the message.
  EXPECT_EQ(etq_etiquette_phrase(r.m, e, mots, 1, codes, nullptr, &err), ETQ_OK);
  EXPECT_EQ(err.statut, ETQ_OK);
  EXPECT_STREQ(err.message, "");
  etq_libere_espace(e);
}

TEST(ApiC, ATextWithItsOffsetsAsTheCommandLineTagsIt) {
  modele_rapports r;
  etq_espace *e = nullptr;
  ASSERT_EQ(etq_nouvel_espace(&e, nullptr), ETQ_OK);
  using namespace std::string_literals;
  // The s suffix takes the length from the literal, so the zero byte between "the" and "dog" stays
  // in the string; built from a plain char pointer, the text would end there.
  const std::string texte = "The dog \"runs.\" He can!\n\nthe\0dog fast"s;
  etq_texte *t = nullptr;
  ASSERT_EQ(etq_etiquette_texte(r.m, e, texte.data(), texte.size(), 1, &t, nullptr), ETQ_OK);
  // etiquette's columns with offsets: word, tag, start, end; an empty line after each
  // sentence.
  dossier_run &d = r.d;
  d.ecrit("texte", texte);
  sortie_outil s =
      lance_outil(d, ETIQUETTE_BIN, "--data '" + d.data() + "' --format columns --offsets '" + d.data() + "/texte'");
  ASSERT_EQ(s.statut, 0) << s.erreurs;
  std::string attendu;
  for (size_t ph = 0; ph < t->nb_phrases; ph++) {
    // Tokens are numbered through the whole text, and sentence ph covers debuts[ph] up to but not
    // including debuts[ph + 1]. The table therefore has one entry more than there are sentences.
    for (size_t k = t->debuts[ph]; k < t->debuts[ph + 1]; k++) {
      const etq_jeton &j = t->jetons[k];
      // The word as the cutter writes it: a double quote as `` or ''.
      std::string mot = texte.substr(j.debut, j.fin - j.debut);
      // The offsets give the quote as it stands in the text, while the tool prints it converted.
      // In the first sentence the tokens are The, dog, then the opening quote, so the token at
      // start + 2 is the opening one and the later quote the closing one.
      if (mot == "\"") mot = k == t->debuts[ph] + 2 ? "``" : "''";
      attendu += mot + "\t" + etq_nom_tag(r.m, j.tag) + "\t" + std::to_string(j.debut) + "\t" +
                 std::to_string(j.fin) + "\n";
      double somme = 0;
      // Rows of probas follow the token number k of the whole text, not the position in the
      // sentence.
      for (int c = 0; c < etq_nb_tags(r.m); c++) somme += t->probas[k * etq_nb_tags(r.m) + c];
      EXPECT_NEAR(somme, 1.0, 1e-12);
    }
    attendu += "\n";
  }
  EXPECT_EQ(t->nb_phrases, 3u);
  EXPECT_EQ(s.sortie, attendu);
  etq_libere_texte(t);
  // An empty text: no sentence.
  t = nullptr;
  // An empty text still succeeds and gives a result that has to be freed; probas is null because
  // the flag before &t is 0.
  ASSERT_EQ(etq_etiquette_texte(r.m, e, "", 0, 0, &t, nullptr), ETQ_OK);
  EXPECT_EQ(t->nb_phrases, 0u);
  EXPECT_EQ(t->nb_jetons, 0u);
  EXPECT_EQ(t->probas, nullptr);
  etq_libere_texte(t);
  etq_libere_espace(e);
}

TEST(ApiC, OneModelOnManyThreadsGivesTheTagsOfOne) {
  modele_rapports r;
  const char *vocabulaire[] = {"the", "dog", "runs", "fast", ".", "he", "can", "zebra", "", "a"};
  // A fixed seed makes the sentences the same on each run, so a failure can be repeated. Lengths
  // go from 1 to 40 words.
  std::mt19937 g(5);
  std::vector<std::vector<const char *>> phrases(3000);
  for (auto &p : phrases) {
    p.resize(1 + g() % 40);
    for (const char *&m : p) m = vocabulaire[g() % std::size(vocabulaire)];
  }
  // Tags every pas-th sentence from debut on. Each call makes its own etq_espace and shares only
  // the model. With a step of 8, thread 3 takes sentences 3, 11, 19 and so on, so no two threads
  // write the same inner vector and no lock is needed; the outer vector must already have its full
  // size.
  auto etiquette_tout = [&](size_t debut, size_t pas, std::vector<std::vector<int>> *sortie) {
    etq_espace *e = nullptr;
    etq_nouvel_espace(&e, nullptr);
    for (size_t i = debut; i < phrases.size(); i += pas) {
      (*sortie)[i].resize(phrases[i].size());
      etq_etiquette_phrase(r.m, e, phrases[i].data(), phrases[i].size(), (*sortie)[i].data(), nullptr, nullptr);
    }
    etq_libere_espace(e);
  };
  std::vector<std::vector<int>> un(phrases.size()), huit(phrases.size());
  etiquette_tout(0, 1, &un);
  std::vector<std::thread> fils;
  for (size_t k = 0; k < 8; k++) fils.emplace_back(etiquette_tout, k, 8, &huit);
  // The threads use phrases, huit and the model by reference, so they have to finish before the
  // comparison and before any of these goes away.
  for (std::thread &f : fils) f.join();
  EXPECT_TRUE(un == huit);
}

}  // namespace

TEST(ApiC, ANullModelAndEmptyNamesAnswerAsTheHeaderSays) {
  EXPECT_EQ(etq_nb_tags(nullptr), 0);
  EXPECT_EQ(etq_nom_tag(nullptr, 0), nullptr);
  EXPECT_EQ(etq_genre(nullptr), nullptr);
  EXPECT_EQ(etq_a_probabilites(nullptr), 0);
  // An empty name is no folder nor file (it was read as "/", the folder's files then
  // called "the model file").
  etq_modele *m = nullptr;
  etq_erreur e;
  EXPECT_EQ(etq_charge_donnees("", &m, &e), ETQ_ARGUMENT);
  EXPECT_STREQ(e.message, "an empty name for the data folder");
  EXPECT_EQ(etq_charge_modele("", &m, &e), ETQ_ARGUMENT);
  EXPECT_STREQ(e.message, "an empty name for the model file");
  EXPECT_EQ(m, nullptr);
  dossier_run d;
  // The folder exists here but holds no file, so this is a missing file and not a bad argument.
  // The check below wants the message to begin with this text, as find must return 0.
  EXPECT_EQ(etq_charge_donnees(d.data().c_str(), &m, &e), ETQ_FICHIER_ABSENT);
  EXPECT_EQ(std::string(e.message).find("cannot open the data file " + d.data() + "/"), 0u) << e.message;
}

// A handler of the host's own, which the library must leave in place.
void gestionnaire_hote() {}

TEST(ApiC, TheLibraryLeavesTheProcessNewHandlerAlone) {
  // set_new_handler returns the handler it replaces, kept here to be put back at the end. The
  // test's own handler serves only as an address to recognise.
  std::new_handler avant = std::set_new_handler(gestionnaire_hote);
  {
    modele_rapports r;
    etq_espace *e = nullptr;
    ASSERT_EQ(etq_nouvel_espace(&e, nullptr), ETQ_OK);
    EXPECT_EQ(tags_de(r.m, {"the", "dog"}, e), (std::vector<std::string>{"AT", "NN"}));
    etq_libere_espace(e);
  }
  // Checked after the inner block, so that loading, tagging and freeing the model have all taken
  // place.
  EXPECT_EQ(std::get_new_handler(), gestionnaire_hote);
  std::set_new_handler(avant);
}

TEST(ApiC, ALongSentenceIsDecodedInPartsAsTheCommandLineCutsALine) {
  modele_rapports r;
  etq_espace *e = nullptr;
  ASSERT_EQ(etq_nouvel_espace(&e, nullptr), ETQ_OK);
  // Parts end at ETQ_JETONS_PARTIE tokens, or at the token that brings them to
  // ETQ_OCTETS_PARTIE bytes (300-byte tokens: 874 a part).
  const std::string long_mot(300, 'x');
  // motif is repeated until there are n tokens, and parties is the number of parts expected. In
  // the last case 873 tokens make 261,900 bytes and the 874th brings 262,200, which ends the part:
  // 2000 = 874 + 874 + 252, so 3 parts. In the second case three tokens hold only 306 bytes, so
  // the token count ends the part first.
  struct cas_long {
    std::vector<const char *> motif;
    size_t n, parties;
  } cas[] = {{{"the", "dog", "runs", "fast", "he", "can"}, 2500, 3},
             {{"the", long_mot.c_str(), "dog"}, 2000, 2},
             {{long_mot.c_str()}, 2000, 3}};
  for (const cas_long &c : cas) {
    std::vector<const char *> mots;
    for (size_t i = 0; i < c.n; i++) mots.push_back(c.motif[i % c.motif.size()]);
    const std::vector<std::string> tags = tags_de(r.m, mots, e);
    // The same tokens as one line of etiquette --tokenized.
    std::string ligne;
    for (const char *m : mots) ligne += std::string(ligne.empty() ? "" : " ") + m;
    r.d.ecrit("ligne", ligne + "\n");
    sortie_outil s = lance_outil(r.d, ETIQUETTE_BIN,
                                 "--data '" + r.d.data() + "' --tokenized --format columns '" + r.d.data() + "/ligne'");
    ASSERT_EQ(s.statut, 0) << s.erreurs;
    std::string attendu, obtenu;
    size_t k = 0, octets = 0, partie = 0;
    for (size_t i = 0; i < mots.size(); i++) {
      obtenu += std::string(mots[i]) + "\t" + tags[i] + "\n";
      octets += strlen(mots[i]);
      // Rebuilds the expected output by the same rule: the byte count already includes the current
      // token and leaves out the spaces between words. The last token closes its part even below
      // both limits, and since this is a single condition, a limit reached on that token adds one
      // empty line, not two.
      if (++partie == ETQ_JETONS_PARTIE || octets >= ETQ_OCTETS_PARTIE || i + 1 == mots.size()) {
        obtenu += "\n";
        partie = octets = 0;
        k++;
      }
    }
    EXPECT_EQ(k, c.parties);
    EXPECT_EQ(s.sortie, obtenu);
  }
  etq_libere_espace(e);
}
