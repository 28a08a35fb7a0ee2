#pragma once

#include "DbError.h"
#include "Evaluation.h"

#include <functional>

namespace pondra {

class DatabaseFiles;
namespace db {
class Database;
}

// The journal cuts long texts for the printed form, never for the spreadsheet.
enum class EvaluationPurpose { Print, Spreadsheet };

// Progress of a run: the current row and the maximum (rows + 3); (0, 0) at the end.
using EvaluationProgress = std::function<void(int value, int maximum)>;

struct EvaluationSources
{
    db::Database* documents = nullptr;
    db::Database* master = nullptr;
    db::Database* temporary = nullptr; // fresh from the template
};

struct EvaluationResult
{
    enum Status {
        Done,        // the temporary table holds the rows (possibly none)
        Unavailable, // unknown key or tables missing: text 1085, nothing produced
        NoSelection, // no valid choice or number: nothing produced
        Failed       // database error
    };
    Status status = Failed;
    db::Error error;
    int rows = 0;
    QString printRequest; // key;title;
};

// Fills the temporary tables of the selection's key from the source databases
// and sets the print request. Every value from the selection is bound.
EvaluationResult GetData(const EvaluationSources& sources, const EvaluationSelection& selection,
                         EvaluationPurpose purpose, const EvaluationProgress& progress = {});

// Replaces the workstation's temporary database with a fresh copy of the
// template in programFolder, then runs GetData on the files' connections.
EvaluationResult runEvaluation(DatabaseFiles& files, const QString& programFolder,
                               const EvaluationSelection& selection, EvaluationPurpose purpose,
                               const EvaluationProgress& progress = {});

// Whether the documents database holds what an evaluation reads (the
// document amounts of REK and REP are not part of every installation).
bool evaluationAvailable(const QString& key, db::Database& documents, db::Database& master);

} // namespace pondra
