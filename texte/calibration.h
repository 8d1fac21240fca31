// How well a result's stated probabilities match its accuracy, for score's text and HTML
// reports. A result carries probabilities when its lines read "word tag p [tag2 p2]...":
// p is the stated probability of the tag given, the other pairs the next most probable
// tags. The tokens fall into ten bins of stated probability, bin b holding
// b/10 <= p < (b+1)/10 (bin 9 also p = 1; a token's bin is min(9, floor(10 p))).
#ifndef CALIBRATION_H
#define CALIBRATION_H

#include <string>
#include <vector>

inline constexpr int NB_TRANCHES_CALIBRATION = 10;

struct tranche_calibration {
  long jetons = 0;        // tokens whose stated probability falls in the bin
  long justes = 0;        // of those, tokens given their gold tag
  double somme_p = 0.0;   // their stated probabilities, summed in file order
};

struct calibration {
  bool presente = false;  // the result carries probabilities
  long jetons = 0;
  tranche_calibration tranches[NB_TRANCHES_CALIBRATION];
  // dans_les_k[k]: tokens whose gold tag is among the k+1 first tags of their line.
  std::vector<long> dans_les_k;
};

// The bin of a stated probability p in [0, 1].
int tranche_de(double p);

// Counts one token: p its stated probability, rang the place of its gold tag among the
// tags of its line (0 = the tag given, -1 = not listed), nb_tags how many tags it lists.
void ajoute_jeton(calibration &c, double p, int rang, int nb_tags);

// The expected calibration error as a share (0 .. 1): the sum over the bins, in order,
// of |justes - somme_p| / jetons of the whole result; 0 when no token was counted.
double erreur_calibration(const calibration &c);

// The text report's section ("" when c carries no probability): a blank line, then the
// bins, the error in points and the share of tokens whose gold tag is among the k best.
std::string texte_calibration(const calibration &c);

// The title of bin b's point in the HTML reliability diagram, nom the result's label:
// "NAME, stated 0.9-1.0: T tokens, mean stated S %, right R %" with texte's figures.
std::string titre_tranche(const std::string &nom, const calibration &c, int b);

// "0.9-1.0": bin b's bounds.
std::string bornes_tranche(int b);

#endif
