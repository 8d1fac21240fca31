#include "genre_perceptron.h"

#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "cat.h"
#include "lexique_utilisateur.h"
#include "memoire.h"

namespace {

struct donnees_genre {
  modele_perceptron p;
};

// A workspace's own scratch for this kind.
struct brouillon_genre {
  espace_perceptron w;
  std::vector<std::string_view> mots;
  std::vector<int> codes;
};

void libere_brouillon(void *b) { delete static_cast<brouillon_genre *>(b); }

const int *decode(const modele *m, espace_decodage *e, const char *const *phrase, int n) {
  const modele_perceptron &p = static_cast<const donnees_genre *>(m->donnees)->p;
  if (e->propre == nullptr) {
    e->propre = new brouillon_genre;
    e->libere_propre = libere_brouillon;
  }
  brouillon_genre &b = *static_cast<brouillon_genre *>(e->propre);
  const int cadre = p.nb_tags();
  int debut = 0, fin = n;
  if (n > 0 && m->debut_phrase != nullptr && strcmp(phrase[0], m->debut_phrase) == 0) debut = 1;
  if (fin > debut && strcmp(phrase[n - 1], m->fin_phrase) == 0) fin = n - 1;
  b.mots.assign(phrase + debut, phrase + fin);
  b.codes.resize(n);
  const int *tags = decode_perceptron(p, b.w, b.mots.data(), fin - debut);
  // The words of the user's lexicon: their candidates restricted to its tags, the rows of
  // scores as decode_perceptron left them.
  bool liste = false;
  for (int i = 0; m->lexique != nullptr && i < fin - debut; i++)
    if (const std::vector<uint16_t> *permis = tags_permis(m->lexique, b.mots[i])) {
      // Not the frame's code, which follows the model's tags.
      size_t k = permis->size() - (permis->back() >= p.nb_tags() ? 1 : 0);
      if (k == 0) continue;
      b.w.candidats[i] = std::span<const uint16_t>(permis->data(), k);
      liste = true;
    }
  if (liste) {
    viterbi_candidats(fin - debut, p.nb_tags(), b.w.e.data(), b.w.tr.data(), b.w.candidats, b.w.sortie.data(),
                      b.w.delta, b.w.retour);
    tags = b.w.sortie.data();
  }
  for (int i = 0; i < n; i++) b.codes[i] = i < debut || i >= fin ? cadre : tags[i - debut];
  return b.codes.data();
}

void libere(modele *m) {
  delete static_cast<donnees_genre *>(m->donnees);
  m->donnees = nullptr;
}

}  // namespace

const genre_modele GENRE_PERCEPTRON = {TYPE_PERCEPTRON, decode, libere, nullptr};

static modele *fait(donnees_genre *d) {
  modele *m = static_cast<modele *>(alloue_zeros(1, sizeof(modele)));
  m->genre = &GENRE_PERCEPTRON;
  m->numero = nouveau_numero_modele();
  m->donnees = d;
  const modele_perceptron &p = d->p;
  m->nb_cat = p.nb_tags() + 1;
  m->cat_ht = sdg_ht_cree(20);
  for (int t = 0; t < m->nb_cat; t++) {
    const std::string &nom = t < p.nb_tags() ? p.tags[t] : p.tag_cadre;
    int *code = static_cast<int *>(alloue(1, sizeof(int)));
    *code = t;
    sdg_ht_insere(m->cat_ht, copie_octets(nom.data(), nom.size()), code);
  }
  m->tab_cat = sdg_ht_allcat(m->cat_ht, m->nb_cat);
  m->debut_phrase = p.debut.empty() ? nullptr : p.debut.c_str();
  m->fin_phrase = p.fin.c_str();
  return m;
}

erreur_donnees cree_modele_perceptron(const fichier_modele &f, modele **m) {
  *m = nullptr;
  if (f.type != TYPE_PERCEPTRON) return erreur_donnee(f.chemin + ": a model of kind " + champ_visible(f.type) + ", not perceptron");
  auto *d = new donnees_genre;
  std::string erreur = lit_perceptron(f, d->p);
  if (!erreur.empty()) {
    delete d;
    return erreur_donnee(erreur);
  }
  *m = fait(d);
  return {};
}

modele *cree_modele_perceptron(const modele_perceptron &p) { return fait(new donnees_genre{p}); }
