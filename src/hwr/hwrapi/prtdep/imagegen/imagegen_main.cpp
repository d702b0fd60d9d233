// prtdep_imagegen OUTPUT.cpp: builds the catalogue, checks the image and
// writes it as constant arrays. Fails (and writes nothing) on any error.
#include <cstdio>
#include <fstream>

#include "catalogue_source.h"
#include "image_builder.h"
#include "image_checker.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: prtdep_imagegen OUTPUT.cpp\n");
        return 2;
    }
    prtdep::build::Catalogue catalogue;
    prtdep::catalogue::DefineCatalogue(catalogue);
    prtdep::build::BuiltImage image = prtdep::build::Build(catalogue);
    prtdep::ImageCheck check = prtdep::CheckImage(image.view());
    for (const std::string& e : image.errors) std::fprintf(stderr, "catalogue: %s\n", e.c_str());
    for (const std::string& e : check.problems) std::fprintf(stderr, "image: %s\n", e.c_str());
    if (!image.errors.empty() || !check.problems.empty()) return 1;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << prtdep::build::EmitImageSource(image, "kDatabaseImage");
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
