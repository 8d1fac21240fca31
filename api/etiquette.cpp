#include "etiquette.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <memory>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "constantes.h"
#include "decoupe.h"
#include "modele_fichier.h"
#include "marginales.h"
#include "memoire.h"
#include "modele_comptes.h"
#include "protection.h"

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

static etq_statut echec(etq_erreur *erreur, etq_statut statut, const char *message) {
  return etq_echec(erreur, statut, message);
}

static etq_statut echec(etq_erreur *erreur, etq_statut statut, const std::string &message) {
  return echec(erreur, statut, message.c_str());
}

static etq_statut reussite(etq_erreur *erreur) {
  if (erreur != nullptr) {
    erreur->statut = ETQ_OK;
    erreur->message[0] = '\0';
  }
  return ETQ_OK;
}

// The body of an entry point, with every failure as a status (protection.h).
template <typename F>
static etq_statut protege(etq_erreur *erreur, F &&corps) noexcept {
  return etq_protege(erreur, std::forward<F>(corps));
}

// ETQ_SANS_PROBABILITES naming the model's kind. Allocates nothing: it is answered
// before the body that turns a failed allocation into a status.
static etq_statut sans_probabilites(const modele *m, etq_erreur *erreur) {
  if (erreur != nullptr) {
    erreur->statut = ETQ_SANS_PROBABILITES;
    snprintf(erreur->message, sizeof erreur->message, "the model kind %s states no probabilities", m->genre->nom);
  }
  return ETQ_SANS_PROBABILITES;
}

// ETQ_FICHIER_ABSENT naming the file (quoi: "model", "data") when it cannot be opened,
// else ETQ_OK.
static etq_statut verifie_lisible(const std::string &chemin, const char *quoi, etq_erreur *erreur) {
  FILE *f = fopen(chemin.c_str(), "r");
  if (f == nullptr)
    return echec(erreur, ETQ_FICHIER_ABSENT,
                 std::string("cannot open the ") + quoi + " file " + chemin + ": " + strerror(errno));
  fclose(f);
  return ETQ_OK;
}

// A model made, or its error as a status and message.
static etq_statut rend_modele(const erreur_donnees &e, modele *m, etq_modele **sortie, etq_erreur *erreur) {
  if (e) {
    libere_modele(m);
    std::string message = e.message.empty() ? e.sortie : e.message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return echec(erreur, ETQ_DONNEES, message);
  }
  std::unique_ptr<modele, void (*)(modele *)> garde(m, libere_modele);
  *sortie = new etq_modele{m};
  garde.release();
  return reussite(erreur);
}

// The first part of the n tokens mots[0 ..): how many of them, the bounds of the
// interface (etiquette --tokenized cuts a line the same way).
static size_t longueur_partie(const char *const *mots, size_t n) {
  static_assert(ETQ_JETONS_PARTIE == MAX_JETONS_PHRASE && ETQ_OCTETS_PARTIE == MAX_OCTETS_PHRASE);
  size_t octets = 0, k = 0;
  while (k < n && k < MAX_JETONS_PHRASE && octets < MAX_OCTETS_PHRASE) octets += strlen(mots[k++]);
  return k;
}

// A workspace that a failure may have left half grown: emptied without freeing what it
// held (which may leak, but is never freed twice).
static void oublie_espace(etq_espace *e) {
  initialise_espace_decodage(&e->espace);
  e->mots.clear();
}

extern "C" {

const char *etq_donnees_par_defaut(void) {
  const char *v = getenv("ETIQUETTE_DATA");
  return v != nullptr && v[0] != '\0' ? v : "data";
}

etq_statut etq_charge_donnees(const char *dossier, etq_modele **sortie, etq_erreur *erreur) {
  if (dossier == nullptr || sortie == nullptr) return echec(erreur, ETQ_ARGUMENT, "null argument");
  if (*dossier == '\0') return echec(erreur, ETQ_ARGUMENT, "an empty name for the data folder");
  return protege(erreur, [&] {
    const std::string d = dossier;
    for (const char *nom : {FICHIER_CATEGORIES, FICHIER_DICO, FICHIER_BIGRAM})
      if (verifie_lisible(d + "/" + nom, "data", erreur) != ETQ_OK) return ETQ_FICHIER_ABSENT;
    modele *m = nullptr;
    erreur_donnees e = cree_modele_comptes(d, nullptr, &m);
    if (!e) {
      // A lexicon without any word would give every token the first tag.
      sdg_ht_parcours p = sdg_ht_parcours_debut(tables_de(m)->dico_ht);
      if (sdg_ht_parcours_suivant(&p) == nullptr)
        e = erreur_donnee(d + "/" + FICHIER_DICO + ": the lexicon holds no word");
    }
    return rend_modele(e, m, sortie, erreur);
  });
}

etq_statut etq_charge_modele(const char *chemin, etq_modele **sortie, etq_erreur *erreur) {
  if (chemin == nullptr || sortie == nullptr) return echec(erreur, ETQ_ARGUMENT, "null argument");
  if (*chemin == '\0') return echec(erreur, ETQ_ARGUMENT, "an empty name for the model file");
  return protege(erreur, [&] {
    if (verifie_lisible(chemin, "model", erreur) != ETQ_OK) return ETQ_FICHIER_ABSENT;
    modele *m = nullptr;
    erreur_donnees e = cree_modele_fichier(chemin, &m);
    return rend_modele(e, m, sortie, erreur);
  });
}

void etq_libere_modele(etq_modele *em) {
  if (em == nullptr) return;
  libere_modele(em->m);
  delete em;
}

int etq_nb_tags(const etq_modele *em) { return em == nullptr ? 0 : em->m->nb_cat; }

const char *etq_nom_tag(const etq_modele *em, int code) {
  return em != nullptr && code >= 0 && code < em->m->nb_cat ? em->m->tab_cat[code] : nullptr;
}

const char *etq_genre(const etq_modele *em) { return em == nullptr ? nullptr : em->m->genre->nom; }

int etq_a_probabilites(const etq_modele *em) { return em != nullptr && em->m->genre->marginales != nullptr; }

etq_statut etq_nouvel_espace(etq_espace **espace, etq_erreur *erreur) {
  if (espace == nullptr) return echec(erreur, ETQ_ARGUMENT, "null argument");
  return protege(erreur, [&] {
    etq_espace *e = new etq_espace;
    initialise_espace_decodage(&e->espace);
    *espace = e;
    return reussite(erreur);
  });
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

// Decodes the n (1 .. ETQ_JETONS_PARTIE) tokens as one framed sentence: their codes,
// and their posterior rows when rangs is not null (then *rangs: the framed sentence's
// rows, the tokens' from the returned offset). Returns the offset of the first token's
// code and row (1 after a first frame token).
static size_t decode_partie(const modele *m, etq_espace *espace, const char *const *mots, size_t n,
                            const int **codes, const double *const **rangs) {
  const size_t d = encadre(m, espace, mots, n) ? 1 : 0;
  const int long_phrase = static_cast<int>(espace->mots.size());
  *codes = decode_phrase(m, &espace->espace, espace->mots.data(), long_phrase);
  if (rangs != nullptr) *rangs = marginales_phrase(m, &espace->espace, espace->mots.data(), long_phrase);
  return d;
}

extern "C" etq_statut etq_etiquette_phrase(const etq_modele *em, etq_espace *espace, const char *const *mots,
                                           size_t n, int *codes, double *probas, etq_erreur *erreur) {
  if (em == nullptr || espace == nullptr || (n > 0 && (mots == nullptr || codes == nullptr)))
    return echec(erreur, ETQ_ARGUMENT, "null argument");
  const modele *m = em->m;
  if (probas != nullptr && m->genre->marginales == nullptr) return sans_probabilites(m, erreur);
  for (size_t i = 0; i < n; i++)
    if (mots[i] == nullptr) return echec(erreur, ETQ_ARGUMENT, "null token");
  if (n == 0) return reussite(erreur);
  etq_statut s = protege(erreur, [&] {
    const size_t nb = static_cast<size_t>(m->nb_cat);
    for (size_t debut = 0; debut < n;) {
      const size_t k = longueur_partie(mots + debut, n - debut);
      const int *c;
      const double *const *rangs = nullptr;
      const size_t d = decode_partie(m, espace, mots + debut, k, &c, probas != nullptr ? &rangs : nullptr);
      std::copy(c + d, c + d + k, codes + debut);
      if (probas != nullptr)
        for (size_t i = 0; i < k; i++) std::copy(rangs[i + d], rangs[i + d] + nb, probas + (debut + i) * nb);
      debut += k;
    }
    return reussite(erreur);
  });
  if (s != ETQ_OK) oublie_espace(espace);
  return s;
}

namespace {

// A tagged text and the vectors that hold its arrays (etq_texte first: the result
// handed out is its address).
struct texte_possede {
  etq_texte vue;
  std::vector<etq_jeton> jetons;
  std::vector<size_t> debuts;
  std::vector<double> probas;
};
static_assert(std::is_standard_layout_v<texte_possede>);

// fmemopen's stream, closed on every way out.
struct flux_memoire {
  FILE *f;
  ~flux_memoire() {
    if (f != nullptr) fclose(f);
  }
};

}  // namespace

extern "C" etq_statut etq_etiquette_texte(const etq_modele *em, etq_espace *espace, const char *texte,
                                          size_t taille, int avec_probas, etq_texte **resultat, etq_erreur *erreur) {
  if (em == nullptr || espace == nullptr || resultat == nullptr || (taille > 0 && texte == nullptr))
    return echec(erreur, ETQ_ARGUMENT, "null argument");
  const modele *m = em->m;
  if (avec_probas && m->genre->marginales == nullptr) return sans_probabilites(m, erreur);
  etq_statut s = protege(erreur, [&] {
    std::unique_ptr<texte_possede> r(new texte_possede);
    r->debuts.push_back(0);
    const size_t nb = static_cast<size_t>(m->nb_cat);
    if (taille > 0) {
      // The text read in place, one sentence at a time: only the sentence being
      // decoded is held besides the result.
      flux_memoire flux{fmemopen(const_cast<char *>(texte), taille, "r")};
      if (flux.f == nullptr) return echec(erreur, ETQ_INTERNE, std::string("cannot read the text: ") + strerror(errno));
      decoupeur dec;
      initialise_decoupeur(&dec, flux.f);
      std::vector<jeton> p;
      std::vector<const char *> mots;
      while (lit_phrase(&dec, &p)) {
        mots.clear();
        // A token holding a NUL byte is decoded as the empty word, which no entry holds.
        for (const jeton &j : p) mots.push_back(j.texte.find('\0') == std::string::npos ? j.texte.c_str() : "");
        const int *codes;
        const double *const *rangs = nullptr;
        const size_t d = decode_partie(m, espace, mots.data(), mots.size(), &codes, avec_probas ? &rangs : nullptr);
        ordre_du_texte(p, &espace->ordre);
        for (size_t k : espace->ordre) {
          r->jetons.push_back({static_cast<size_t>(p[k].debut), static_cast<size_t>(p[k].fin), codes[k + d]});
          if (rangs != nullptr) r->probas.insert(r->probas.end(), rangs[k + d], rangs[k + d] + nb);
        }
        r->debuts.push_back(r->jetons.size());
      }
    }
    r->vue.nb_jetons = r->jetons.size();
    r->vue.jetons = r->jetons.data();
    r->vue.nb_phrases = r->debuts.size() - 1;
    r->vue.debuts = r->debuts.data();
    r->vue.probas = avec_probas ? r->probas.data() : nullptr;
    *resultat = &r.release()->vue;
    return reussite(erreur);
  });
  if (s != ETQ_OK) oublie_espace(espace);
  return s;
}

extern "C" int etq_meilleurs_tags(const double *probas, int nb_tags, int donne, int k, int *codes) {
  if (probas == nullptr || codes == nullptr || nb_tags < 1 || k < 1 || donne < 0 || donne >= nb_tags) return 0;
  try {
    memoire_en_exception garde;
    return meilleurs_tags(probas, nb_tags, donne, std::min(k, nb_tags), codes);
  } catch (...) {
    return 0;
  }
}

extern "C" void etq_libere_texte(etq_texte *texte) {
  // texte is the first member of its owner (standard layout), handed out by etq_etiquette_texte.
  delete reinterpret_cast<texte_possede *>(texte);
}
