/*
 * Swaps Qt's own texts to one of two catalogues, German for any language number but 2, and keeps
 * the translator alive in a static as long as it is installed.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace pondra {

bool installQtTranslations(int language)
{
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    const QString name = language == 2 ? QStringLiteral("qtbase_nl") : QStringLiteral("qtbase_de");
    // The earlier translator is already gone here, so a failed load leaves none installed.
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

} // namespace pondra
