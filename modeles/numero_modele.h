// Serials of models: what a decoding workspace knows the model it was made for by (an
// address may be that of a model freed and of a new one after it).
#ifndef NUMERO_MODELE_H
#define NUMERO_MODELE_H

// A new serial, never 0, never given twice in the process (safe on any thread).
unsigned long long nouveau_numero_modele();

#endif
