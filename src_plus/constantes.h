// Names and sizes shared by the program, the model library and the tools.
#ifndef CONSTANTES_H
#define CONSTANTES_H

// The tokens that frame every sentence of the data, and the tag they carry there.
inline constexpr const char *DEBUT_PHRASE = "<s>";
inline constexpr const char *FIN_PHRASE = "</s>";  // 4 bytes, as the readers of the texts compare it
inline constexpr const char *CATEGORIE_CADRE = "ZTRM";

// Tokens of the training text that are used; the rest of the file is not read.
inline constexpr int MAX_TOKENS_APPRENTISSAGE = 5018;

// The model files of a data folder.
inline constexpr const char *FICHIER_CATEGORIES = "brown.tagset";
inline constexpr const char *FICHIER_DICO = "dico";
inline constexpr const char *FICHIER_BIGRAM = "brown.train.2g";

#endif
