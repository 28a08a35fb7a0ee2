#pragma once

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace pondra {

namespace db {
class Database;
}
class FormLayout;
struct PrintSources;

// The slip of a saved weighing printed with a layout as the editor holds it,
// before it is saved: the form is copied into a database of its own, the
// layout written there, and page 1 rendered by the document engine.
class LayoutPreview
{
public:
    LayoutPreview();
    ~LayoutPreview();

    // The latest completed weighing, else the latest one; 0 when there is none.
    static qint32 latestWeighing(db::Database& documents);

    // Page 1; a null image with *error set when it cannot be made.
    QImage render(const FormLayout& layout, db::Database& forms, const PrintSources& sources, qint32 weighing,
                  double scale, QString* error);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_copy;
};

} // namespace pondra
