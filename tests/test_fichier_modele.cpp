// The model file container: round trip, the layout as documented, atomic writing, and
// every way a file can be damaged refused with a message naming it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "fichier_modele.h"
#include "genre_perceptron.h"
#include "modele_fichier.h"
#include "harness.h"

namespace {

// Four sections chosen for their edges: typed fields, no bytes at all, a length (3) that needs
// padding, and a name of exactly 32 bytes, which fills the name field with no zero after it.
std::vector<section_modele> sections_exemple() {
  tampon_modele t;
  t.u32(7);
  t.f64(0.1);
  t.texte("mot");
  t.i32(-3);
  return {{"entete", t.contenu()}, {"vide", ""}, {"impair", std::string("\x01\x02\x03", 3)},
          {std::string(32, 'n'), std::string(1000, '\xff')}};
}

// EXPECT and not ASSERT, since ASSERT can only return from a void function; after a failed write
// the reading still goes on.
std::string ecrit_lit(const std::string &chemin) {
  EXPECT_EQ(ecrit_fichier_modele(chemin, "essai", sections_exemple()), "");
  return lit_fichier(chemin);
}

// Independent reading of little-endian fields at an offset.
uint64_t u64_a(const std::string &f, size_t i) {
  uint64_t v = 0;
  // Goes from the highest byte down, so that byte i ends up lowest. Without the unsigned char
  // cast, a byte such as 0xff could be sign-extended and set all the bits above it. The caller
  // must leave 8 readable bytes at i.
  for (int k = 7; k >= 0; k--) v = (v << 8) | static_cast<unsigned char>(f[i + k]);
  return v;
}
// The eight zeros added at the end keep the 8-byte read inside the string when the field lies in
// its last bytes; the mask then drops the upper four.
uint32_t u32_a(const std::string &f, size_t i) { return static_cast<uint32_t>(u64_a(f + std::string(8, '\0'), i) & 0xffffffffu); }

// Overwrites in place, low byte first, and never grows the string: i + 8 must not pass its end.
void pose_u64(std::string &f, size_t i, uint64_t v) {
  for (int k = 0; k < 8; k++) f[i + k] = static_cast<char>((v >> (8 * k)) & 0xff);
}

// Recomputes the checksum after an edit of the payload, so that the other checks show.
void rescelle(std::string &f) { pose_u64(f, 56, somme_controle(f.data() + 64, f.size() - 64)); }

}  // namespace

TEST(FichierModele, AllerRetour) {
  dossier_run d;
  std::string chemin = d.racine + "/m.bin";
  std::string octets = ecrit_lit(chemin);
  fichier_modele m;
  ASSERT_EQ(charge_fichier_modele(chemin, m), "");
  EXPECT_EQ(m.type, "essai");
  EXPECT_EQ(m.version_programme, VERSION_PROGRAMME);
  EXPECT_EQ(m.version_format, VERSION_FORMAT_MODELE);
  auto attendues = sections_exemple();
  ASSERT_EQ(m.sections.size(), attendues.size());
  for (size_t i = 0; i < attendues.size(); i++) {
    EXPECT_EQ(m.sections[i].nom, attendues[i].nom);
    EXPECT_EQ(std::string(m.sections[i].octets), attendues[i].octets);
    // The alignment is that of the address in memory, not just of the offset in the file, and it
    // holds for the empty section too.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.sections[i].octets.data()) % 8, 0u) << m.sections[i].nom;
  }
  EXPECT_EQ(m.trouve("absente"), nullptr);
  ASSERT_NE(m.trouve("entete"), nullptr);
  // The fields have to be read in the order sections_exemple wrote them. fini() is asked before
  // the read past the end, because that read makes ok() false for good measure of the overrun.
  lecteur_section l(m.trouve("entete")->octets);
  EXPECT_EQ(l.u32(), 7u);
  EXPECT_EQ(l.f64(), 0.1);
  EXPECT_EQ(l.texte(), "mot");
  EXPECT_EQ(l.i32(), -3);
  EXPECT_TRUE(l.fini());
  EXPECT_EQ(l.u32(), 0u);  // past the end: zero, and the reader says so
  EXPECT_FALSE(l.ok());

  // The same bytes from memory.
  fichier_modele m2;
  ASSERT_EQ(lit_fichier_modele(octets, "memoire", m2), "");
  EXPECT_EQ(m2.sections.size(), attendues.size());
}

TEST(FichierModele, DispositionDocumentee) {
  dossier_run d;
  std::string f = ecrit_lit(d.racine + "/m.bin");
  // Stops the test here on a short file, as the fixed offsets below would read outside the string.
  ASSERT_GE(f.size(), 64u);
  EXPECT_EQ(f.substr(0, 8), std::string("ETQMODL\x1a"));
  EXPECT_EQ(u32_a(f, 8), VERSION_FORMAT_MODELE);
  EXPECT_EQ(u32_a(f, 12), 4u);
  EXPECT_EQ(f.substr(16, 16), std::string(VERSION_PROGRAMME) + std::string(16 - strlen(VERSION_PROGRAMME), '\0'));
  EXPECT_EQ(f.substr(32, 16), std::string("essai") + std::string(11, '\0'));
  // The payload size counts everything after the 64-byte header, the section table included.
  EXPECT_EQ(u64_a(f, 48), f.size() - 64);
  auto attendues = sections_exemple();
  // The first section follows the table directly: with four entries of 48 bytes, at 64 + 192 =
  // 256.
  size_t position = 64 + attendues.size() * 48;
  for (size_t i = 0; i < attendues.size(); i++) {
    size_t e = 64 + i * 48;
    std::string nom = f.substr(e, 32);
    EXPECT_EQ(nom.substr(0, attendues[i].nom.size()), attendues[i].nom);
    // Offsets count from the start of the file, not from the end of the header or table.
    EXPECT_EQ(u64_a(f, e + 32), position);
    EXPECT_EQ(u64_a(f, e + 40), attendues[i].octets.size());
    EXPECT_EQ(f.substr(position, attendues[i].octets.size()), attendues[i].octets);
    // Rounds up to the next multiple of 8: 3 bytes take 8, 1000 take 1000 and 0 take none, so the
    // empty section shares its offset with the one after it.
    position += (attendues[i].octets.size() + 7) / 8 * 8;
  }
  // The last section's padding ends the file, with nothing after it.
  EXPECT_EQ(position, f.size());
}

// The checksum against a plain restatement: words little-endian, the last zero-padded.
TEST(FichierModele, SommeDeControle) {
  auto reference = [](const std::string &s) {
    const uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full;
    // The length goes into the starting value, so that "a" and "a" followed by a zero byte differ
    // although both pad to the same word.
    uint64_t h = 0x27D4EB2F165667C5ull ^ (s.size() * P1);
    // The outer % 8 gives no padding to a length that is already a multiple of 8, where 8 - 0
    // would add a whole word. Nine bytes get 7 zeros.
    std::string r = s + std::string((8 - s.size() % 8) % 8, '\0');
    for (size_t i = 0; i < r.size(); i += 8) {
      uint64_t w = u64_a(r, i), x = h ^ (w * P2);
      h = ((x << 31) | (x >> 33)) * P1;
    }
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    return h;
  };
  // No word, a partial word, one full word, a word and a byte, then 1001 bytes with the high bit
  // set, which would show a sign-extended byte.
  for (std::string s : {std::string(), std::string("a"), std::string("abcdefgh"), std::string("abcdefghi"),
                        std::string(1001, '\x80')})
    EXPECT_EQ(somme_controle(s.data(), s.size()), reference(s)) << s.size();
  // One flipped bit anywhere changes it.
  std::string s(100, 'x');
  uint64_t base = somme_controle(s.data(), s.size());
  // 100 bytes make 12 words and 4 bytes over, so the flips reach the padded tail as well.
  for (size_t i = 0; i < s.size() * 8; i++) {
    std::string t = s;
    t[i / 8] = static_cast<char>(t[i / 8] ^ (1 << (i % 8)));
    EXPECT_NE(somme_controle(t.data(), t.size()), base) << i;
  }
}

TEST(FichierModele, FichiersAbimes) {
  dossier_run d;
  std::string bon = ecrit_lit(d.racine + "/m.bin");
  struct cas {
    const char *quoi;
    std::string octets;
    std::string message;
  };
  std::vector<cas> tous;
  tous.push_back({"empty", "", "not a model file of this program"});
  tous.push_back({"foreign", "#!/bin/sh\necho hello\n" + std::string(60, ' '), "not a model file of this program"});
  tous.push_back({"magic only", bon.substr(0, 8), "truncated model file: 8 bytes, the header alone needs 64"});
  tous.push_back({"truncated", bon.substr(0, bon.size() - 1),
                  ("truncated model file: " + std::to_string(bon.size() - 1) + " bytes, " +
                   std::to_string(bon.size()) + " expected")});
  tous.push_back({"extended", bon + "x", "damaged model file"});
  std::string corrompu = bon;
  corrompu[bon.size() - 3] ^= 0x10;
  tous.push_back({"corrupted", corrompu, "damaged model file: checksum mismatch"});
  std::string nouveau = bon;
  nouveau[8] = 2;
  tous.push_back({"newer", nouveau, "model file format version 2, newer than this program's 1"});
  std::string zero = bon;
  zero[8] = 0;
  tous.push_back({"version 0", zero, "damaged model file: format version 0"});
  std::string trop = bon;
  trop[12] = 100;
  tous.push_back({"section count", trop, "section table past the end"});
  std::string chevauche = bon;
  pose_u64(chevauche, 64 + 48 + 32, 64);  // second section inside the table
  rescelle(chevauche);
  tous.push_back({"overlap", chevauche, "section \"vide\" out of place"});
  std::string desaligne = bon;
  pose_u64(desaligne, 64 + 32, u64_a(bon, 64 + 32) + 1);
  rescelle(desaligne);
  tous.push_back({"misaligned", desaligne, "section \"entete\" out of place"});
  std::string dehors = bon;
  pose_u64(dehors, 64 + 3 * 48 + 40, uint64_t{1} << 62);
  rescelle(dehors);
  tous.push_back({"past the end", dehors, "out of place"});
  std::string double_nom = bon;
  std::memcpy(&double_nom[64 + 48], "entete\0\0\0\0", 10);
  rescelle(double_nom);
  tous.push_back({"name twice", double_nom, "section \"entete\" given twice"});
  std::string sans_nom = bon;
  sans_nom[64 + 48] = '\0';
  rescelle(sans_nom);
  tous.push_back({"no name", sans_nom, "section 1 has no name"});
  // A header claiming a huge payload, from a file and from memory.
  std::string enorme = bon.substr(0, 64);
  pose_u64(enorme, 48, ~uint64_t{0} - 100);
  tous.push_back({"huge claim", enorme, "truncated model file"});
  // A payload size whose sum with the header's passes 2^64: the sum told as it is.
  std::string bord = bon.substr(0, 64);
  pose_u64(bord, 48, ~uint64_t{0} - 10);
  tous.push_back({"size past 2^64", bord, "truncated model file: 64 bytes, 18446744073709551669 expected"});
  // The header's texts are outside the checksum: a hostile one is shown escaped.
  std::string hostile = nouveau;
  std::memcpy(&hostile[16], "zz\x1b[31m\\\"\xff\0", 11);
  tous.push_back({"hostile writer", hostile, "(written by \"zz\\x1b[31m\\\\\\\"\\xff\")"});

  for (const cas &c : tous) {
    std::string chemin = d.racine + "/abime";
    FILE *f = fopen(chemin.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(c.octets.data(), 1, c.octets.size(), f);
    fclose(f);
    fichier_modele m;
    std::string e = charge_fichier_modele(chemin, m);
    EXPECT_EQ(e.rfind(chemin + ": ", 0), 0u) << c.quoi << ": " << e;
    EXPECT_NE(e.find(c.message), std::string::npos) << c.quoi << ": " << e;
    EXPECT_TRUE(m.sections.empty()) << c.quoi;
    fichier_modele m2;
    EXPECT_EQ(lit_fichier_modele(c.octets, "octets", m2), "octets" + e.substr(chemin.size())) << c.quoi;
  }
  // Every truncation and every single flipped byte of the header and table is refused.
  for (size_t n = 0; n < bon.size(); n++) {
    fichier_modele m;
    EXPECT_NE(lit_fichier_modele(bon.substr(0, n), "t", m), "") << n;
  }
  for (size_t i = 0; i < bon.size(); i++) {
    if (i >= 16 && i < 48) continue;  // the version and kind texts are not checked
    std::string t = bon;
    t[i] = static_cast<char>(t[i] ^ 0x41);
    fichier_modele m;
    EXPECT_NE(lit_fichier_modele(t, "t", m), "") << i;
  }
}

TEST(FichierModele, EntreesSystemes) {
  dossier_run d;
  fichier_modele m;
  EXPECT_EQ(charge_fichier_modele(d.racine + "/absent", m), d.racine + "/absent: cannot open: No such file or directory");
  EXPECT_EQ(charge_fichier_modele(d.racine, m), d.racine + ": read error: Is a directory");
  // /dev/zero has no end, so a loader that read up to the end of file before looking at the first
  // bytes would never return.
  EXPECT_EQ(charge_fichier_modele("/dev/zero", m), "/dev/zero: not a model file of this program");
  EXPECT_EQ(charge_fichier_modele("/dev/null", m), "/dev/null: not a model file of this program");
}

TEST(FichierModele, EcritureAtomique) {
  dossier_run d;
  std::string dossier = d.racine + "/modeles";
  ASSERT_EQ(mkdir(dossier.c_str(), 0755), 0);
  std::string chemin = dossier + "/m.bin";
  ecrit_lit(chemin);
  // A failed write (the folder gone read-only) leaves the earlier file whole and no
  // partial file beside it; root may write anyway, which the test then skips.
  std::string avant = lit_fichier(chemin);
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(dossier.c_str(), 0555), 0);
    std::string e = ecrit_fichier_modele(chemin, "autre", {});
    chmod(dossier.c_str(), 0755);
    EXPECT_NE(e.find("cannot create"), std::string::npos) << e;
    EXPECT_EQ(lit_fichier(chemin), avant);
  }
  size_t n = 0;
  for (auto &entree : std::filesystem::directory_iterator(dossier)) n += entree.path().filename() != "m.bin";
  EXPECT_EQ(n, 0u);
  // A link is followed: the file it names is replaced, the link stays
  // (EcritureEnPlace.EveryKindOfTarget tries every kind of target).
  std::string cible = dossier + "/cible", lien = dossier + "/lien";
  ecrit_lit(cible);
  ASSERT_EQ(symlink(cible.c_str(), lien.c_str()), 0);
  ASSERT_EQ(ecrit_fichier_modele(lien, "autre", {}), "");
  EXPECT_NE(lit_fichier(cible), avant);
  fichier_modele relu;
  ASSERT_EQ(charge_fichier_modele(cible, relu), "");
  EXPECT_EQ(relu.type, "autre");
  struct stat st;
  ASSERT_EQ(lstat(lien.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Bad arguments are refused before anything is written.
  EXPECT_NE(ecrit_fichier_modele(chemin, "", {}), "");
  EXPECT_NE(ecrit_fichier_modele(chemin, std::string(17, 't'), {}), "");
  EXPECT_NE(ecrit_fichier_modele(chemin, "t", {{"a", ""}, {"a", ""}}), "");
  EXPECT_NE(ecrit_fichier_modele(chemin, "t", {{std::string(33, 'a'), ""}}), "");
  EXPECT_EQ(lit_fichier(chemin), avant);
  // A device is written to directly.
  EXPECT_EQ(ecrit_fichier_modele("/dev/null", "t", {}), "");
  EXPECT_EQ(ecrit_fichier_modele("/dev/full", "t", {}), "cannot write /dev/full: No space left on device");
}

// The header's fields for a message: printable ASCII as it is, the rest escaped.
TEST(FichierModele, ChampsVisibles) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cas[] = {
      {"hmm2", "\"hmm2\""},
      {"", "\"\""},
      {"zz\x1b[31m", "\"zz\\x1b[31m\""},
      {"a\\b\"c", "\"a\\\\b\\\"c\""},
      {"\0\x7f\x80\xc3\xa9\n"s, "\"\\x00\\x7f\\x80\\xc3\\xa9\\x0a\""},
  };
  for (const auto &[brut, visible] : cas) EXPECT_EQ(champ_visible(brut), visible);
  // A kind of its own in a model file: named escaped by the loader of every kind.
  dossier_run d;
  const std::string chemin = d.racine + "/m.bin";
  ASSERT_EQ(ecrit_fichier_modele(chemin, "zz\x1b[31m", sections_exemple()), "");
  modele *m = nullptr;
  erreur_donnees e = cree_modele_fichier(chemin, &m);
  EXPECT_EQ(e.message, chemin + ": a model of kind \"zz\\x1b[31m\", which this program does not know");
  EXPECT_EQ(m, nullptr);
  fichier_modele f;
  ASSERT_EQ(charge_fichier_modele(chemin, f), "");
  EXPECT_EQ(cree_modele_perceptron(std::move(f), &m).message, chemin + ": a model of kind \"zz\\x1b[31m\", not perceptron");
}

// A file rewritten in place, shortened or emptied while its model is loaded: the bytes
// loaded stay as they were read, and reading them raises no signal.
TEST(FichierModele, UnFichierReecritSurPlaceNeChangePasLeModeleCharge) {
  dossier_run d;
  const std::string chemin = d.racine + "/m.bin", autre = d.racine + "/autre.bin";
  std::vector<section_modele> grandes = sections_exemple();
  grandes.push_back({"gros", std::string(3 << 20, '\x5a')});  // past one page and one huge page
  ASSERT_EQ(ecrit_fichier_modele(chemin, "essai", grandes), "");
  std::vector<section_modele> autres = grandes;
  for (section_modele &s : autres) std::fill(s.octets.begin(), s.octets.end(), '\x33');
  ASSERT_EQ(ecrit_fichier_modele(autre, "essai", autres), "");
  const std::string bytes_autre = lit_fichier(autre);
  for (int facon = 0; facon < 3; facon++) {
    ASSERT_EQ(ecrit_fichier_modele(chemin, "essai", grandes), "");
    fichier_modele f;
    ASSERT_EQ(charge_fichier_modele(chemin, f), "");
    if (facon == 0) {  // cp autre chemin: the same inode, truncated then written
      FILE *x = fopen(chemin.c_str(), "wb");
      ASSERT_NE(x, nullptr);
      ASSERT_EQ(fwrite(bytes_autre.data(), 1, bytes_autre.size(), x), bytes_autre.size());
      fclose(x);
    } else {
      ASSERT_EQ(truncate(chemin.c_str(), facon == 1 ? 100 : 0), 0);
    }
    ASSERT_EQ(f.sections.size(), grandes.size());
    for (size_t i = 0; i < grandes.size(); i++)
      EXPECT_TRUE(std::string(f.sections[i].octets) == grandes[i].octets) << facon << " " << grandes[i].nom;
    // Each section starts on an 8-byte boundary, the bytes on a 2 MB one for a large file.
    for (const fichier_modele::section &s : f.sections)
      EXPECT_EQ(reinterpret_cast<uintptr_t>(s.octets.data()) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(f.memoire.donnees()) % (uintptr_t{1} << 21), 0u);
  }
}

// The checksum over pieces (every one but the last a multiple of 8 bytes) is the
// checksum of the whole.
TEST(FichierModele, ChecksumInPieces) {
  std::string octets;
  for (int k = 0; k < 70000; k++) octets.push_back(static_cast<char>(k * 131 + k / 7));
  struct cas {
    size_t n, morceau;
  } const table[] = {{0, 8}, {7, 8}, {8, 8}, {9, 8}, {70000, 65536}, {70000, 24}, {69999, 8}};
  for (const cas &c : table) {
    somme_controle_par_morceaux s(c.n);
    for (size_t i = 0; i < c.n; i += c.morceau) s.ajoute(octets.data() + i, std::min(c.morceau, c.n - i));
    EXPECT_EQ(s.fin(), somme_controle(octets.data(), c.n)) << c.n << " in pieces of " << c.morceau;
  }
}
