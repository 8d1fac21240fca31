"""etiquette --serve on loopback: the answers are the command line's bytes, the errors a
client can act on, slow and flooding clients, reloads and stops, and nginx in front of
three instances. Every wait is bounded."""
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

import pytest

ETIQUETTE = os.environ["ETIQUETTE"]
DATA = os.environ["ETIQUETTE_DATA"]
QUALITE = os.environ["ETIQUETTE_QUALITE"]


def prose():
    sortie = subprocess.run(["python3", QUALITE, "--prose-only", os.path.join(DATA, "test.gold")],
                            check=True, capture_output=True, timeout=60).stdout
    return sortie[:200_000]


class Service:
    """One etiquette --serve process on a free port; its log kept."""

    def __init__(self, *options, data=DATA):
        self.journal = tempfile.TemporaryFile()
        source = ["--data", data]
        self.proc = subprocess.Popen([ETIQUETTE, *source, "--serve", "127.0.0.1:0", *options],
                                     stderr=self.journal, stdout=subprocess.DEVNULL)
        fin = time.monotonic() + 60
        while time.monotonic() < fin:
            m = re.search(rb"listening on 127\.0\.0\.1:(\d+)", self.log())
            if m:
                self.port = int(m.group(1))
                return
            assert self.proc.poll() is None, self.log()
            time.sleep(0.05)
        raise AssertionError("the service did not start: %r" % self.log())

    def log(self):
        self.journal.seek(0)
        return self.journal.read()

    def requete(self, methode, chemin, corps=None, entetes=None, delai=30):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=delai)
        try:
            c.request(methode, chemin, body=corps, headers=entetes or {})
            r = c.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            c.close()

    def arrete(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


@pytest.fixture(scope="module")
def service():
    s = Service("--quiet", "--threads", "4")
    yield s
    assert s.arrete() == 0


def ligne_de_commande(options, texte):
    return subprocess.run([ETIQUETTE, "--data", DATA, "--threads", "1", *options], input=texte,
                          capture_output=True, check=True, timeout=300).stdout


@pytest.mark.parametrize("requete, options", [
    ("", []),
    ("format=columns&offsets=1", ["--format", "columns", "--offsets"]),
    ("format=json&nbest=3&tagset=universal", ["--format", "json", "--nbest", "3", "--tagset", "universal"]),
    ("format=conllu&column=xpos", ["--format", "conllu", "--column", "xpos"]),
    ("format=inline&probabilities=1", ["--probabilities"]),
    ("tokenized=1&format=columns", ["--tokenized", "--format", "columns"]),
])
def test_les_reponses_sont_les_octets_de_la_ligne_de_commande(service, requete, options):
    texte = prose()
    statut, entetes, corps = service.requete("POST", "/tag?" + requete, texte)
    assert statut == 200
    assert corps == ligne_de_commande(options, texte)
    assert entetes["Content-Type"].endswith("charset=utf-8")


def test_conllu_en_entree(service):
    texte = ligne_de_commande(["--format", "conllu"], prose()[:20_000])
    statut, _, corps = service.requete("POST", "/tag?input=conllu&column=xpos", texte)
    assert statut == 200
    assert corps == ligne_de_commande(["--input", "conllu", "--column", "xpos"], texte)


@pytest.mark.parametrize("methode, chemin, corps, statut, message", [
    ("POST", "/tag?fromat=json", b"x", 400, b"unknown option fromat"),
    ("POST", "/tag?format=xml", b"x", 400, b"unknown format xml"),
    ("POST", "/tag?nbest=0", b"x", 400, b"nbest needs a whole number"),
    ("POST", "/tag?offsets=1", b"x", 400, b"offsets needs format=columns or json"),
    ("POST", "/tag?input=conllu&tokenized=1", b"x", 400, b"no tokenized"),
    ("GET", "/tag", None, 405, b"/tag takes POST"),
    ("POST", "/health", b"", 405, b"takes GET"),
    ("GET", "/nowhere", None, 404, b"no such path"),
])
def test_erreurs_qu_un_client_peut_corriger(service, methode, chemin, corps, statut, message):
    s, entetes, reponse = service.requete(methode, chemin, corps)
    assert s == statut
    assert message in reponse
    if statut == 405:
        assert "Allow" in entetes


def test_sante_version_metriques(service):
    assert service.requete("GET", "/health")[0] == 200
    statut, _, version = service.requete("GET", "/version")
    assert statut == 200
    assert version == subprocess.run([ETIQUETTE, "--version"], capture_output=True, check=True).stdout
    service.requete("POST", "/tag", b"One sentence here.")
    statut, entetes, m = service.requete("GET", "/metrics")
    assert statut == 200 and entetes["Content-Type"].startswith("text/plain; version=0.0.4")
    texte = m.decode()
    assert re.search(r'^etiquette_requests_total\{status="200"\} [1-9]', texte, re.M)
    assert re.search(r'^etiquette_tokens_total\{status="200"\} [1-9]', texte, re.M)
    assert 'etiquette_request_duration_seconds_bucket{le="+Inf"}' in texte
    assert re.search(r'^etiquette_requests_in_flight 1$', texte, re.M)  # this very request
    assert re.search(r'^etiquette_model_info\{checksum="[0-9a-f]{16}"\} 1$', texte, re.M)


def brut(service, octets, delai=10):
    """What the service answers to raw bytes on one connection, up to its close."""
    with socket.create_connection(("127.0.0.1", service.port), timeout=delai) as s:
        s.sendall(octets)
        recu = b""
        while True:
            b = s.recv(65536)
            if not b:
                return recu
            recu += b


@pytest.mark.parametrize("octets, debut", [
    (b"NONSENSE\r\n\r\n", b"HTTP/1.1 400"),
    (b"POST /tag HTTP/1.1\r\nConnection: close\r\nContent-Length: 7\r\n\r\n\xff\xfe\x80abcd", b"HTTP/1.1 200"),
    (b"POST /tag HTTP/1.1\r\nConnection: close\r\nContent-Length: 9\r\n\r\nnul\x00byte.", b"HTTP/1.1 200"),
    (b"POST /tag HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", b"HTTP/1.1 413"),
    (b"POST /tag HTTP/1.1\r\nContent-Length: -1\r\n\r\n", b"HTTP/1.1 413"),
])
def test_requetes_malformees(service, octets, debut):
    assert brut(service, octets).startswith(debut)
    assert service.requete("GET", "/health")[0] == 200


def test_corps_trop_grand_refuse_avant_d_etre_lu(service):
    # The 413 comes while the client has sent only the headers.
    with socket.create_connection(("127.0.0.1", service.port), timeout=10) as s:
        s.sendall(b"POST /tag HTTP/1.1\r\nHost: x\r\nContent-Length: 20971520\r\n\r\n")
        assert s.recv(100).startswith(b"HTTP/1.1 413")
    # A 20 MB body sent whole is refused too, and the service goes on.
    statut, _, _ = service.requete("POST", "/tag", b"a " * (10 << 20))
    assert statut == 413
    assert service.requete("GET", "/health")[0] == 200


def test_client_parti_au_milieu_de_la_reponse(service):
    texte = prose()
    for _ in range(5):
        with socket.create_connection(("127.0.0.1", service.port), timeout=10) as s:
            s.sendall(b"POST /tag?format=json&nbest=5 HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % len(texte) + texte)
            s.recv(10)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    assert service.requete("GET", "/health")[0] == 200


def test_clients_lents_ne_retardent_pas_les_autres(service):
    lents = []
    for _ in range(300):
        s = socket.create_connection(("127.0.0.1", service.port), timeout=10)
        s.sendall(b"POST /tag HTTP/1.1\r\nContent-Length: 100\r\n\r\nhalf a bo")
        lents.append(s)
    try:
        time.sleep(0.2)
        durees = []
        for _ in range(5):
            debut = time.monotonic()
            statut, _, corps = service.requete("POST", "/tag", b"A quick one.", delai=5)
            assert statut == 200 and corps
            durees.append(time.monotonic() - debut)
        # A request held behind the stalled ones would wait for their 2 s read timeout:
        # every one comes sooner, and most well within a second (under the sanitizers, on
        # a machine running the other tests too).
        assert max(durees) < 1.9, durees
        assert sorted(durees)[2] < 1.0, durees
    finally:
        for s in lents:
            s.close()


def wrk(port, connexions, secondes, corps, chemin="/tag"):
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as script:
        script.write('wrk.method = "POST"\nwrk.body = io.open("%s", "rb"):read("*a")\n' % corps)
    try:
        r = subprocess.run(["wrk", "-t", "4", "-c", str(connexions), "-d", "%ds" % secondes, "--timeout", "10s",
                            "-s", script.name, "http://127.0.0.1:%d%s" % (port, chemin)],
                           capture_output=True, text=True, timeout=secondes + 60)
    finally:
        os.unlink(script.name)
    return r.stdout


@pytest.fixture(scope="module")
def paragraphe_10k(tmp_path_factory):
    chemin = tmp_path_factory.mktemp("wrk") / "p.txt"
    texte = prose()
    coupe = texte.rfind(b"\n", 0, 10_000)
    chemin.write_bytes(texte[:coupe + 1])
    return str(chemin)


@pytest.mark.skipif(shutil.which("wrk") is None, reason="wrk is not installed")
def test_sous_charge_aucune_erreur(service, paragraphe_10k):
    sortie = wrk(service.port, 64, 10, paragraphe_10k)
    assert re.search(r"\d+ requests in", sortie), sortie
    assert "Non-2xx" not in sortie, sortie
    assert "Socket errors" not in sortie, sortie


@pytest.mark.skipif(shutil.which("wrk") is None, reason="wrk is not installed")
def test_inondation_200_ou_503_puis_sante(paragraphe_10k):
    s = Service("--quiet", "--threads", "2", "--max-queue", "32")
    try:
        sortie = wrk(s.port, 1500, 5, paragraphe_10k)
        assert s.proc.poll() is None, s.log()
        assert re.search(r"\d+ requests in", sortie), sortie
        debut = time.monotonic()
        assert s.requete("GET", "/health", delai=5)[0] == 200
        assert time.monotonic() - debut < 2.0
        m = s.requete("GET", "/metrics")[2].decode()
        statuts = set(re.findall(r'^etiquette_requests_total\{status="(\d+)"\}', m, re.M))
        assert statuts <= {"200", "503"}, m
        assert "200" in statuts
    finally:
        assert s.arrete() == 0


def test_rechargement_sous_charge_et_modele_illisible(tmp_path):
    # A copy of the data folder, so that the test can break and mend its files.
    donnees = tmp_path / "data"
    donnees.mkdir()
    for f in ("brown.tagset", "dico", "brown.train.2g"):
        shutil.copy(os.path.join(DATA, f), donnees / f)
    s = Service("--threads", "2", data=str(donnees))
    proc = s.proc
    attendu = s.requete("POST", "/tag", b"The dog barks.")[2]
    echecs = []
    arret = threading.Event()

    def charge():
        while not arret.is_set():
            statut, _, corps = s.requete("POST", "/tag", b"The dog barks.")
            if statut != 200 or corps != attendu:
                echecs.append((statut, corps))

    fils = [threading.Thread(target=charge) for _ in range(4)]
    for f in fils:
        f.start()
    try:
        def attend(quoi, n):
            fin = time.monotonic() + 120
            while s.log().count(quoi) < n:
                assert time.monotonic() < fin, s.log()
                time.sleep(0.05)

        for k in range(1, 6):  # one at a time: signals sent while one is handled count once
            proc.send_signal(signal.SIGHUP)
            attend(b"loaded again", k)
        (donnees / "dico").write_bytes(b"not a lexicon line\n")
        proc.send_signal(signal.SIGHUP)
        attend(b"not loaded", 1)
    finally:
        arret.set()
        for f in fils:
            f.join(timeout=30)
    assert echecs == []
    log = s.log()
    assert log.count(b"loaded again") == 5, log
    assert b"not loaded, the model in service stays" in log, log
    assert s.requete("POST", "/tag", b"The dog barks.")[2] == attendu
    assert s.arrete() == 0


def test_sigterm_laisse_finir_la_requete_en_cours():
    s = Service("--quiet", "--threads", "1")
    texte = prose() * 5
    resultat = {}

    def longue():
        resultat["reponse"] = s.requete("POST", "/tag?format=json&nbest=3", texte, delai=120)

    f = threading.Thread(target=longue)
    f.start()
    time.sleep(0.3)
    s.proc.send_signal(signal.SIGTERM)
    f.join(timeout=120)
    assert s.proc.wait(timeout=60) == 0
    statut, _, corps = resultat["reponse"]
    assert statut == 200
    assert corps.count(b"\n") == ligne_de_commande(["--format", "json"], texte).count(b"\n")


@pytest.mark.skipif(not os.path.exists("/usr/sbin/nginx"), reason="nginx is not installed")
def test_nginx_devant_trois_instances(tmp_path):
    instances = [Service("--threads", "1") for _ in range(3)]
    try:
        conf = tmp_path / "nginx.conf"
        with socket.socket() as libre:
            libre.bind(("127.0.0.1", 0))
            port = libre.getsockname()[1]
        amont = "".join("    server 127.0.0.1:%d;\n" % i.port for i in instances)
        conf.write_text(open(os.path.join(os.path.dirname(__file__), "nginx.conf")).read()
                        .replace("@AMONT@", amont).replace("@PORT@", str(port)).replace("@DOSSIER@", str(tmp_path)))
        nginx = subprocess.Popen(["/usr/sbin/nginx", "-p", str(tmp_path), "-c", str(conf), "-g", "daemon off;"],
                                 stderr=subprocess.PIPE)
        try:
            fin = time.monotonic() + 20
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    assert time.monotonic() < fin and nginx.poll() is None, nginx.stderr.read()
                    time.sleep(0.05)
            texte = prose()[:20_000]
            attendu = ligne_de_commande(["--format", "columns"], texte)
            for _ in range(12):
                c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                c.request("POST", "/tag?format=columns", body=texte)
                r = c.getresponse()
                assert r.status == 200, (tmp_path / "error.log").read_text()
                assert r.read() == attendu
                c.close()
        finally:
            nginx.terminate()
            nginx.wait(timeout=30)
        for i in instances:
            assert i.log().count(b"POST /tag 200") >= 1, "an instance served nothing"
    finally:
        for i in instances:
            i.arrete()


def test_file_pleine_503_avec_retry_after():
    s = Service("--quiet", "--threads", "1", "--max-queue", "1")
    try:
        texte = prose() * 3
        reponses = []

        def longue():
            reponses.append(s.requete("POST", "/tag?format=json&nbest=5", texte, delai=300))

        fils = [threading.Thread(target=longue) for _ in range(4)]
        for f in fils:
            f.start()
        for f in fils:
            f.join(timeout=300)
        statuts = sorted(r[0] for r in reponses)
        assert statuts.count(200) >= 1 and statuts.count(503) >= 1, statuts
        assert all(r[1].get("Retry-After") == "1" for r in reponses if r[0] == 503)
        # Expect: 100-continue past the bound is answered 413, not 100.
        with socket.create_connection(("127.0.0.1", s.port), timeout=10) as c:
            c.sendall(b"POST /tag HTTP/1.1\r\nContent-Length: 99999999\r\nExpect: 100-continue\r\n\r\n")
            assert c.recv(100).startswith(b"HTTP/1.1 413")
    finally:
        assert s.arrete() == 0
