// pondra-seal FILE...: writes each executable's digest into its seal area.
// Run by the build after every link of a program (cmake/LegalSoftware.cmake).
#include "SoftwareSeal.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    // The marker of the seal area in SoftwareIdentity.cpp.
    const QByteArray marker("#PONDRA-SEAL-1#:");
    static_assert(sizeof("#PONDRA-SEAL-1#:") - 1 == pondra::seal::MarkerSize);
    if (argc < 2) {
        std::fprintf(stderr, "usage: pondra-seal EXECUTABLE...\n");
        return 2;
    }
    int rc = 0;
    for (int i = 1; i < argc; ++i) {
        const QString file = QString::fromLocal8Bit(argv[i]);
        if (const QString e = pondra::seal::writeSeal(file, marker); !e.isEmpty()) {
            std::fprintf(stderr, "pondra-seal: %s: %s\n", argv[i], qUtf8Printable(e));
            rc = 1;
        }
    }
    return rc;
}
