/*
 * Looks for the form designer in the folder of the running executable and starts it as a separate
 * process, with an error notice when the start fails.
 */
#include "DrumaLauncher.h"

#include "Messages.h"
#include "Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace pondra {

QString formDesignerProgram()
{
#ifdef Q_OS_WIN
    const QString file = QStringLiteral("druma.exe");
#else
    const QString file = QStringLiteral("druma");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(file);
}

bool startFormDesigner(const QString& productName)
{
    const QString program = formDesignerProgram();
    // A detached process keeps running after this program ends.
    if (QProcess::startDetached(program, {productName}))
        return true;
    showNotice(tx(5601) + u' ' + program, MsgIcon::Critical);
    return false;
}

} // namespace pondra
