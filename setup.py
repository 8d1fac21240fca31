"""Builds the package etiquette: its Python files from api/python/etiquette, the extension
etiquette._noyau by the project's CMake build (Release, the target etiquette_python only,
in setuptools' temporary folder, kept from one build to the next), and the default model
inside the package when one is found (see modeles_a_joindre)."""
import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

ICI = os.path.dirname(os.path.abspath(__file__))


def version():
    """The version of CMake's project(), the one the library and the tools report."""
    with open(os.path.join(ICI, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"project\(etiqueteur\s+VERSION\s+([0-9][0-9.]*)", f.read())
    return m.group(1) if m else "0.0.0"


def modeles_a_joindre():
    """The model files bundled into etiquette/models/: those of the folder
    ETIQUETTE_WHEEL_MODELS when set ("" bundles none), else the default model (brown)
    that make build learnt into the release build tree, when it is there."""
    dossier = os.environ.get("ETIQUETTE_WHEEL_MODELS")
    if dossier is not None:
        return sorted(glob.glob(os.path.join(dossier, "*.model"))) if dossier else []
    for d in ("build/release/share/etiquette/models", "build/release/modeles", "build/modeles"):
        p = os.path.join(ICI, d, "brown.model")
        if os.path.isfile(p):
            return [p]
    return []


class ExtensionCMake(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class ConstruitCMake(build_ext):
    """The extension made by CMake, then copied where setuptools expects it."""

    def build_extension(self, ext):
        dossier = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        os.makedirs(dossier, exist_ok=True)
        subprocess.run(["cmake", "-S", ICI, "-B", dossier, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        travaux = os.environ.get("JOBS") or str(min(os.cpu_count() or 1, 6))
        subprocess.run(["cmake", "--build", dossier, "--target", "etiquette_python", "-j", travaux], check=True)
        produits = glob.glob(os.path.join(dossier, "python", "etiquette", "_noyau*.so"))
        if len(produits) != 1:
            raise RuntimeError(f"the CMake build made {produits} in {dossier}/python/etiquette, not one extension")
        cible = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(cible), exist_ok=True)
        shutil.copyfile(produits[0], cible)


class AvecModeles(build_py):
    """The package's files, and the default model in etiquette/models/."""

    def run(self):
        super().run()
        modeles = modeles_a_joindre()
        if not modeles:
            print("etiquette: no default model to bundle (make build learns it); Tagger() will look along the "
                  "model path", file=sys.stderr)
        cible = os.path.join(self.build_lib, "etiquette", "models")
        if os.path.isdir(cible):
            shutil.rmtree(cible)
        for m in modeles:
            os.makedirs(cible, exist_ok=True)
            shutil.copyfile(m, os.path.join(cible, os.path.basename(m)))


setup(
    version=version(),
    packages=["etiquette"],
    package_dir={"etiquette": "api/python/etiquette"},
    package_data={"etiquette": ["py.typed", "__init__.pyi"]},
    ext_modules=[ExtensionCMake("etiquette._noyau")],
    cmdclass={"build_ext": ConstruitCMake, "build_py": AvecModeles},
    zip_safe=False,
)
