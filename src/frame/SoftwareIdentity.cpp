#include "SoftwareIdentity.h"

#include "SoftwareSeal.h"
#include "Texts.h"

#include <QString>

#include <future>
#include <mutex>

// Written by the build (cmake/LegalChecksum.cmake) into LegalIdentity.cpp.
namespace pondra::legalbuild {
extern const char version[];
extern const char checksum[];
extern const char files[];
} // namespace pondra::legalbuild

// The seal area of this executable: the marker, then the 64 digits that
// pondra-seal writes into the finished file after linking. volatile, so the
// compiler reads the digits from the mapped file and never folds them.
extern "C" {
__attribute__((used)) const volatile char pondraSoftwareSeal[pondra::seal::MarkerSize + pondra::seal::DigestSize + 1] =
    "#PONDRA-SEAL-1#:"
    "0000000000000000000000000000000000000000000000000000000000000000";
}

namespace pondra {

namespace {

QByteArray sealBytes(int from, int count)
{
    QByteArray b(count, '\0');
    for (int i = 0; i < count; ++i)
        b[i] = pondraSoftwareSeal[from + i];
    return b;
}

// What the start check found; turned into a text only when asked, in the
// language of that moment.
struct CheckResult
{
    enum Kind { Passed, Unsealed, Unreadable, Changed } kind = Passed;
    QString detail;
    QByteArray stored, computed;
};

CheckResult checkExecutable()
{
    CheckResult r;
    r.stored = sealBytes(seal::MarkerSize, seal::DigestSize);
    if (r.stored == QByteArray(seal::DigestSize, '0')) {
        r.kind = CheckResult::Unsealed; // built without the seal step
        return r;
    }
    seal::Image image;
    r.detail = seal::inspect(QStringLiteral("/proc/self/exe"), sealBytes(0, seal::MarkerSize), &image);
    r.computed = image.computed;
    if (!r.detail.isEmpty())
        r.kind = CheckResult::Unreadable;
    else if (image.stored != r.stored || image.computed != r.stored)
        r.kind = CheckResult::Changed;
    return r;
}

std::shared_future<CheckResult>& check()
{
    static std::shared_future<CheckResult> result;
    return result;
}

} // namespace

QString legalVersion()
{
    return QString::fromLatin1(legalbuild::version);
}

QString legalChecksum()
{
    return QString::fromLatin1(legalbuild::checksum);
}

QStringList legalSourceFiles()
{
    return QString::fromLatin1(legalbuild::files).split(u';', Qt::SkipEmptyParts);
}

void startSoftwareIdentityCheck()
{
    static std::once_flag started;
    std::call_once(started, [] { check() = std::async(std::launch::async, checkExecutable).share(); });
}

QString softwareIdentityProblem()
{
    startSoftwareIdentityCheck();
    const CheckResult& r = check().get();
    switch (r.kind) {
    case CheckResult::Passed: return {};
    case CheckResult::Unsealed: return tx(5891);
    case CheckResult::Unreadable: return tx(5892).arg(r.detail);
    case CheckResult::Changed:
        return tx(5893).arg(QString::fromLatin1(r.stored.left(16)), QString::fromLatin1(r.computed.left(16)));
    }
    return {};
}

QString softwareIdentityLine()
{
    return tx(5890).arg(legalVersion(), legalChecksum());
}

} // namespace pondra
