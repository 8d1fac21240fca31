/*
 * Loads tagging models and runs the decoder behind a C interface, turning internal errors into a
 * status and a message. A model is loaded from counts or from a model file, and both paths end in
 * rend_modele, which wraps it in a handle or frees it. Tagging takes that model as const together
 * with a workspace, which receives the framed sentence and is passed to the decoder. Because the
 * frame may put one token ahead of the caller's, results are read back with a shift of 0 or 1.
 * Whole texts are first cut into sentences, then tagged one by one into a single result the caller
 * frees.
 */
#include "etiquette.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "constantes.h"
#include "decoupe.h"
#include "modele_fichier.h"
#include "marginales.h"
#include "memoire.h"
#include "modele.h"

#ifndef DATA_PAR_DEFAUT
#define DATA_PAR_DEFAUT "data"
#endif

struct etq_modele {
  modele *m;
};

// Scratch memory reused from call to call. The pointers in mots are borrowed from the caller's
// tokens and the model's frame strings, so they mean nothing once the call has returned; encadre
// refills them for each sentence.
struct etq_espace {
  espace_decodage espace;
  std::vector<const char *> mots;  // the framed sentence
  std::vector<size_t> ordre;
};

// Returns the status it was given, so a caller can record the error and leave in one expression. A
// null erreur loses only the message.
static etq_statut echec(etq_erreur *erreur, etq_statut statut, const std::string &message) {
  if (erreur != nullptr) {
    erreur->statut = statut;
    snprintf(erreur->message, sizeof erreur->message, "%s", message.c_str());
  }
  return statut;
}

static etq_statut reussite(etq_erreur *erreur) {
  if (erreur != nullptr) {
    erreur->statut = ETQ_OK;
    erreur->message[0] = '\0';
  }
  return ETQ_OK;
}

// The library's own message for memory that runs out, once for the process.
static void installe_memoire() {
  // The initialisation of a local static runs once even when several threads load models together;
  // the comma expression installs the handler, then yields true.
  static const bool fait = (installe_plus_de_memoire("etiquette: out of memory"), true);
  static_cast<void>(fait);
}

// ETQ_FICHIER_ABSENT naming the file when it cannot be opened, else ETQ_OK.
static etq_statut verifie_lisible(const std::string &chemin, etq_erreur *erreur) {
  FILE *f = fopen(chemin.c_str(), "r");
  if (f == nullptr)
    return echec(erreur, ETQ_FICHIER_ABSENT, "cannot open the model file " + chemin + ": " + strerror(errno));
  fclose(f);
  return ETQ_OK;
}

// A model made, or its error as a status and message.
static etq_statut rend_modele(const erreur_donnees &e, modele *m, etq_modele **sortie, etq_erreur *erreur) {
  // Takes charge of m: it is freed on error, otherwise owned by the new handle. *sortie is written
  // only on success.
  if (e) {
    libere_modele(m);
    // The text in sortie stands in when message is empty. Trailing newlines are dropped, so "a:
    // b\n" is reported as "a: b".
    std::string message = e.message.empty() ? e.sortie : e.message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return echec(erreur, ETQ_DONNEES, message);
  }
  *sortie = new etq_modele{m};
  return reussite(erreur);
}

extern "C" {

const char *etq_donnees_par_defaut(void) { return DATA_PAR_DEFAUT; }

etq_statut etq_charge_donnees(const char *dossier, etq_modele **sortie, etq_erreur *erreur) {
  if (dossier == nullptr || sortie == nullptr) return echec(erreur, ETQ_ARGUMENT, "null argument");
  installe_memoire();
  const std::string d = dossier;
  // The files are tried before loading because rend_modele reports any loader error as
  // ETQ_DONNEES; only this step can tell an absent file from a malformed one.
  for (const char *nom : {FICHIER_CATEGORIES, FICHIER_DICO, FICHIER_BIGRAM})
    if (verifie_lisible(d + "/" + nom, erreur) != ETQ_OK) return ETQ_FICHIER_ABSENT;
  modele *m = nullptr;
  erreur_donnees e = cree_modele_comptes(d, nullptr, &m);
  // The lexicon is looked at only after a successful load. When it is empty, e is set while m is a
  // complete model, and rend_modele then frees it.
  if (!e) {
    // A lexicon without any word would give every token the first tag.
    sdg_ht_parcours p = sdg_ht_parcours_debut(m->dico_ht);
    if (sdg_ht_parcours_suivant(&p) == nullptr)
      e = erreur_donnee(d + "/" + FICHIER_DICO + ": the lexicon holds no word");
  }
  return rend_modele(e, m, sortie, erreur);
}

etq_statut etq_charge_modele(const char *chemin, etq_modele **sortie, etq_erreur *erreur) {
  if (chemin == nullptr || sortie == nullptr) return echec(erreur, ETQ_ARGUMENT, "null argument");
  installe_memoire();
  if (verifie_lisible(chemin, erreur) != ETQ_OK) return ETQ_FICHIER_ABSENT;
  modele *m = nullptr;
  erreur_donnees e = cree_modele_fichier(chemin, &m);
  return rend_modele(e, m, sortie, erreur);
}

void etq_libere_modele(etq_modele *em) {
  if (em == nullptr) return;
  libere_modele(em->m);
  delete em;
}

int etq_nb_tags(const etq_modele *em) { return em->m->nb_cat; }

const char *etq_nom_tag(const etq_modele *em, int code) {
  return code >= 0 && code < em->m->nb_cat ? em->m->tab_cat[code] : nullptr;
}

const char *etq_genre(const etq_modele *em) { return em->m->genre->nom; }

// The same pointer is tested by both tagging functions before they accept a request for
// probabilities.
int etq_a_probabilites(const etq_modele *em) { return em->m->genre->marginales != nullptr; }

etq_statut etq_nouvel_espace(etq_espace **espace, etq_erreur *erreur) {
  if (espace == nullptr) return echec(erreur, ETQ_ARGUMENT, "null argument");
  installe_memoire();
  *espace = new etq_espace;
  initialise_espace_decodage(&(*espace)->espace);
  return reussite(erreur);
}

void etq_libere_espace(etq_espace *espace) {
  if (espace == nullptr) return;
  libere_espace_decodage(&espace->espace);
  delete espace;
}

}  // extern "C"

// The framed sentence of the n tokens into e->mots; true when it has a first frame
// token (the codes of the tokens then start at 1).
static bool encadre(const modele *m, etq_espace *e, const char *const *mots, size_t n) {
  // clear keeps the vector's capacity, so a sentence no longer than an earlier one needs no
  // allocation. With a first frame token and 3 tokens, mots holds 5 entries and the caller's token
  // 0 sits at index 1.
  e->mots.clear();
  const bool debut = m->debut_phrase != nullptr;
  if (debut) e->mots.push_back(m->debut_phrase);
  e->mots.insert(e->mots.end(), mots, mots + n);
  e->mots.push_back(m->fin_phrase);
  return debut;
}

extern "C" etq_statut etq_etiquette_phrase(const etq_modele *em, etq_espace *espace, const char *const *mots,
                                           size_t n, int *codes, double *probas, etq_erreur *erreur) {
  if (em == nullptr || espace == nullptr || (n > 0 && (mots == nullptr || codes == nullptr)))
    return echec(erreur, ETQ_ARGUMENT, "null argument");
  const modele *m = em->m;
  if (probas != nullptr && m->genre->marginales == nullptr)
    return echec(erreur, ETQ_SANS_PROBABILITES,
                 std::string("the model kind ") + m->genre->nom + " states no probabilities");
  for (size_t i = 0; i < n; i++)
    if (mots[i] == nullptr) return echec(erreur, ETQ_ARGUMENT, "null token");
  // The frame and the tokens must fit an int, as the decoder counts them.
  if (n > static_cast<size_t>(INT_MAX) - 2) return echec(erreur, ETQ_ARGUMENT, "sentence too long");
  // Leaves before framing, so the frame is not decoded alone. The null checks above accept null
  // mots and codes for this case.
  if (n == 0) return reussite(erreur);
  const size_t d = encadre(m, espace, mots, n) ? 1 : 0;
  const int long_phrase = static_cast<int>(espace->mots.size());
  const int *c = decode_phrase(m, &espace->espace, espace->mots.data(), long_phrase);
  // Drops the frame's codes: with d = 1 and n = 3, c[1] to c[3] go to codes[0] to codes[2], and
  // c[0] and c[4] are left out.
  std::copy(c + d, c + d + n, codes);
  if (probas != nullptr) {
    const double *const *rangs = marginales_phrase(m, &espace->espace, espace->mots.data(), long_phrase);
    const size_t nb = static_cast<size_t>(m->nb_cat);
    // Rows are packed without gaps: with 4 tags, token 2 fills probas[8] to probas[11].
    for (size_t i = 0; i < n; i++) std::copy(rangs[i + d], rangs[i + d] + nb, probas + i * nb);
  }
  return reussite(erreur);
}

extern "C" etq_statut etq_etiquette_texte(const etq_modele *em, etq_espace *espace, const char *texte,
                                          size_t taille, int avec_probas, etq_texte **resultat, etq_erreur *erreur) {
  if (em == nullptr || espace == nullptr || resultat == nullptr || (taille > 0 && texte == nullptr))
    return echec(erreur, ETQ_ARGUMENT, "null argument");
  const modele *m = em->m;
  if (avec_probas && m->genre->marginales == nullptr)
    return echec(erreur, ETQ_SANS_PROBABILITES,
                 std::string("the model kind ") + m->genre->nom + " states no probabilities");
  // The explicit length keeps NUL bytes inside the text. A null texte gets here only with taille
  // 0, which makes an empty string.
  std::vector<std::vector<jeton>> phrases = decoupe_texte_jetons(std::string(texte == nullptr ? "" : texte, taille));
  // Tokens marked ajoute are not counted. This total sizes jetons and probas, so the indexes given
  // by ordre_du_texte over all the sentences must not outnumber it.
  size_t total = 0;
  for (const std::vector<jeton> &p : phrases)
    for (const jeton &j : p) total += j.ajoute ? 0 : 1;
  const size_t nb = static_cast<size_t>(m->nb_cat);
  etq_texte *r = new etq_texte;
  r->nb_jetons = 0;
  r->jetons = new etq_jeton[total];
  r->nb_phrases = 0;
  r->debuts = new size_t[phrases.size() + 1];
  r->debuts[0] = 0;
  r->probas = avec_probas ? new double[total * nb] : nullptr;
  // Holds pointers into the strings of phrases, which must therefore stay alive and unchanged
  // while the loop runs.
  std::vector<const char *> mots;
  for (const std::vector<jeton> &p : phrases) {
    mots.clear();
    // A token holding a NUL byte is decoded as the empty word, which no entry holds.
    for (const jeton &j : p) mots.push_back(j.texte.find('\0') == std::string::npos ? j.texte.c_str() : "");
    const size_t d = encadre(m, espace, mots.data(), mots.size()) ? 1 : 0;
    const int long_phrase = static_cast<int>(espace->mots.size());
    const int *codes = decode_phrase(m, &espace->espace, espace->mots.data(), long_phrase);
    const double *const *rangs =
        avec_probas ? marginales_phrase(m, &espace->espace, espace->mots.data(), long_phrase) : nullptr;
    // Gives indexes into p in the order the tokens are to be returned. If it starts with 1, 0 and
    // d is 1, the first token returned takes codes[2] and the second codes[1].
    ordre_du_texte(p, &espace->ordre);
    for (size_t k : espace->ordre) {
      etq_jeton &j = r->jetons[r->nb_jetons];
      j.debut = static_cast<size_t>(p[k].debut);
      j.fin = static_cast<size_t>(p[k].fin);
      j.tag = codes[k + d];
      // Uses nb_jetons before it is incremented, so the row has the same index as its token.
      if (rangs != nullptr) std::copy(rangs[k + d], rangs[k + d] + nb, r->probas + r->nb_jetons * nb);
      r->nb_jetons++;
    }
    // Closes the sentence by storing where the next one starts: sentences of 3 and 2 tokens give
    // debuts 0, 3, 5.
    r->debuts[++r->nb_phrases] = r->nb_jetons;
  }
  *resultat = r;
  return reussite(erreur);
}

extern "C" int etq_meilleurs_tags(const double *probas, int nb_tags, int donne, int k, int *codes) {
  if (probas == nullptr || codes == nullptr || nb_tags < 1 || k < 1 || donne < 0 || donne >= nb_tags) return 0;
  // k is capped at the number of tags: asking for 10 of 4 tags passes 4.
  return meilleurs_tags(probas, nb_tags, donne, std::min(k, nb_tags), codes);
}

extern "C" void etq_libere_texte(etq_texte *texte) {
  if (texte == nullptr) return;
  delete[] texte->jetons;
  delete[] texte->debuts;
  // probas is null when no probabilities were asked for, and delete[] accepts that.
  delete[] texte->probas;
  delete texte;
}
