#pragma once

namespace pondra {

// Qt's own texts (Yes/No of message boxes, file and colour dialogs, context
// menus of text fields) in the user's language: German for language 1,
// Dutch for 2. Replaces what an earlier call installed; false when Qt's
// translation files are not installed (the texts stay English).
bool installQtTranslations(int language);

} // namespace pondra
