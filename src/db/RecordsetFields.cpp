/*
 * Finds fields by name, buffers the values of a row being added or edited, and checks them against
 * the table's rules. A name goes through the hashed ordinals to a column and from there to a field
 * of m_def; value() answers from m_buf while m_mode is not None and from the statement's row
 * otherwise. The setters need an edit in progress and mark what they change in m_dirty, which
 * validate() uses to pass over untouched fields. Setters and edit() return through fail(), which
 * stores success as well, so lastError() does not keep an older error.
 */
#include "RecordsetFields.h"

#include "FieldTypes.h"
#include "SqliteConnection.h"

namespace pondra::db {

namespace {

Error readOnly()
{
    return {ErrorCode::ReadOnly, QStringLiteral("Database or object is read-only.")};
}

} // namespace

namespace {

// Case is folded letter by letter: names of other lengths never match.
// Callers mostly spell a name as it is stored: that compares fastest.
bool sameName(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a == b || a.compare(b, Qt::CaseInsensitive) == 0);
}

// Names that sameName() calls equal should hash alike, so ASCII capitals get 32 added ('N', 78,
// becomes 110) and units from 0x80 on go through Qt's case folding. Surrogate halves are not
// folded here, which is why fieldOrdinal() keeps a scan behind the hash.
size_t foldedHash(const QString& name)
{
    size_t h = 0;
    const QChar* p = name.constData();
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t u = p[i].unicode();
        if (u >= u'A' && u <= u'Z')
            u += 32;
        else if (u >= 0x80)
            u = QChar::toCaseFolded(u);
        h = h * 31 + u;
    }
    return h;
}

} // namespace

// Fields are asked for by name for every value a caller reads: by hash, not
// by comparing every column's name.
std::shared_ptr<const ColumnOrdinals> ColumnOrdinals::of(const QList<RecordsetColumn>& cols)
{
    auto out = std::make_shared<ColumnOrdinals>();
    // At least two slots per column, rounded up to a power of two: 5 columns need 10 and get 16.
    // The power of two lets mask replace a modulo, and the free slots guarantee that a probe ends.
    qsizetype size = 8;
    while (size < 2 * cols.size())
        size *= 2;
    out->ordinals = QList<int>(size, -1);
    out->hashes = QList<size_t>(size, 0);
    out->mask = size_t(size - 1);
    // in ordinal order: of two columns of the same name the first is met first
    for (int i = 0; i < cols.size(); ++i) {
        const size_t h = foldedHash(cols.at(i).name);
        size_t slot = h & out->mask;
        while (out->ordinals.at(slot) >= 0)
            slot = (slot + 1) & out->mask;
        out->ordinals[slot] = i;
        out->hashes[slot] = h;
    }
    return out;
}

// The ordinals must have been made for the same cols; null is allowed and has fieldOrdinal() build
// them at first use. The list's data pointer and length are kept as its mark, so a later change of
// m_cols to other storage is noticed.
void RecordsetFields::setColumns(const QList<RecordsetColumn>& cols, std::shared_ptr<const ColumnOrdinals> ordinals)
{
    m_cols = cols;
    m_ordinals = std::move(ordinals);
    m_ordinalsOf = m_cols.constData();
    m_ordinalsCount = m_cols.size();
}

int RecordsetFields::fieldOrdinal(const QString& name) const
{
    if (!m_ordinals || m_ordinalsOf != m_cols.constData() || m_ordinalsCount != m_cols.size()) {
        m_ordinals = ColumnOrdinals::of(m_cols);
        m_ordinalsOf = m_cols.constData();
        m_ordinalsCount = m_cols.size();
    }
    const ColumnOrdinals& o = *m_ordinals;
    const size_t h = foldedHash(name);
    // Insertion took the first free slot after the hash, so meeting a free slot here proves the
    // name is not in the table under this hash. Comparing hashes first spares most name
    // comparisons.
    for (size_t slot = h & o.mask; o.ordinals.at(slot) >= 0; slot = (slot + 1) & o.mask) {
        const int i = o.ordinals.at(slot);
        if (o.hashes.at(slot) == h && sameName(m_cols.at(i).name, name))
            return i;
    }
    // a name the hash folds differently (a letter outside the basic plane)
    return ordinalByScan(name);
}

int RecordsetFields::ordinalByScan(const QString& name) const
{
    for (int i = 0; i < m_cols.size(); ++i) {
        if (sameName(m_cols.at(i).name, name))
            return i;
    }
    return -1;
}

// The column's own base field comes first, so an alias still reaches the field behind it. Failing
// that, a keyed set also accepts a field of m_def that the statement does not select.
int RecordsetFields::baseFieldOf(const QString& name) const
{
    const int ord = fieldOrdinal(name);
    if (ord >= 0 && m_cols.at(ord).baseField >= 0)
        return m_cols.at(ord).baseField;
    return m_keyed ? m_def.fieldIndex(name) : -1;
}

QVariant RecordsetFields::value(const QString& name) const
{
    // Names without a base field, such as expressions, fall through to the statement's row even
    // during an edit.
    if (m_mode != Mode::None) {
        const int f = baseFieldOf(name);
        if (f >= 0) {
            m_lastError = {};
            return fromStorage(m_buf.at(f), m_def.fields.at(f).type);
        }
    }
    const int ord = fieldOrdinal(name);
    if (ord < 0) {
        m_lastError = itemNotFound(name);
        return {};
    }
    return value(ord);
}

Error RecordsetFields::checkWritable(bool onCurrentRow) const
{
    if (Error e = checkOpen())
        return e;
    if (!updatable())
        return readOnly();
    return onCurrentRow && !onRow() ? noCurrentRecord() : Error{};
}

Error RecordsetFields::notEditing() const
{
    if (!updatable())
        return readOnly();
    return {ErrorCode::NoEditInProgress, QStringLiteral("Update without AddNew or Edit.")};
}

Error RecordsetFields::edit()
{
    if (Error e = checkWritable(true))
        return fail(e);
    // checkWritable(true) has confirmed a keyed set on a current row, which this lookup by m_pos
    // relies on. The mode changes only after the fetch, so a failed fetch does not start an edit.
    m_editRowid = m_rowids.at(m_pos);
    if (Error e = fetchBaseRow(m_editRowid, &m_buf))
        return fail(e);
    m_dirty = QList<bool>(m_buf.size(), false);
    m_mode = Mode::Edit;
    return fail({});
}

Error RecordsetFields::setValue(const QString& name, const QVariant& v)
{
    if (m_mode == Mode::None)
        return fail(notEditing());
    const int f = baseFieldOf(name);
    if (f < 0)
        return fail(itemNotFound(name));
    // Converted into a local first: a value the field cannot take leaves the buffer and its dirty
    // flag as they were.
    QVariant s;
    if (Error e = toStorage(v, m_def.fields.at(f), &s))
        return fail(e);
    m_buf[f] = s;
    m_dirty[f] = true;
    return fail({});
}

Error RecordsetFields::setValue(int ordinal, const QVariant& v)
{
    if (ordinal < 0 || ordinal >= m_cols.size())
        return fail({ErrorCode::ItemNotFound, QStringLiteral("Item not found in this collection.")});
    // Outside an edit this test is skipped, so that the setter by name reports the missing edit or
    // the read-only set instead.
    if (m_cols.at(ordinal).baseField < 0 && m_mode != Mode::None)
        return fail({ErrorCode::NotUpdatable, QStringLiteral("Field '%1' is not updatable.").arg(m_cols.at(ordinal).name)});
    return setValue(m_cols.at(ordinal).name, v);
}

// The values of AddNew/Edit against the fields' rules: only the fields an
// edit changed count, as in Jet.
Error RecordsetFields::validate() const
{
    for (int i = 0; i < m_def.fields.size(); ++i) {
        const FieldDef& f = m_def.fields.at(i);
        const QVariant& v = m_buf.at(i);
        // A counter may still be Null here, since its value is known only after update().
        if (f.type == FieldType::AutoLong)
            continue;
        if (m_mode == Mode::Edit && !m_dirty.at(i))
            continue;
        if (v.isNull() && f.required)
            return {ErrorCode::RequiredMissing,
                    QStringLiteral("The field '%1.%2' cannot contain a Null value because the Required property "
                                   "for this field is set to True. Enter a value in this field.")
                        .arg(m_def.name, f.name)};
        const bool text = f.type == FieldType::Text || f.type == FieldType::FixedText || f.type == FieldType::Memo;
        if (text && v.typeId() == QMetaType::QString) {
            const QString s = v.toString();
            if (s.isEmpty() && !f.allowZeroLength)
                return {ErrorCode::ZeroLength, QStringLiteral("Field '%1.%2' cannot be a zero-length string.").arg(m_def.name, f.name)};
            // Length counts UTF-16 units: with size 3, "abc" passes and "abcd" fails. Memos and a
            // size of 0 are not limited here.
            if (f.type != FieldType::Memo && f.size > 0 && s.size() > f.size)
                return {ErrorCode::FieldTooSmall,
                        QStringLiteral("The field '%1.%2' is too small to accept the amount of data you attempted to add.")
                            .arg(m_def.name, f.name)};
        }
        // Null passes whatever the rule says; required alone decides whether Null is allowed.
        if (!f.validationRule.trimmed().isEmpty() && !v.isNull()) {
            if (Error e = checkRule(f, v))
                return e;
        }
    }
    return {};
}

int RecordsetFields::positionOf(qint64 rowid) const
{
    // Built at the first lookup and again when the sizes differ. Exchanging rowids without
    // changing their number goes unnoticed here, so such a change has to clear m_positions itself.
    if (m_positions.size() != m_rowids.size()) {
        m_positions.clear();
        for (int i = 0; i < m_rowids.size(); ++i)
            m_positions.insert(m_rowids.at(i), i);
    }
    return m_positions.value(rowid, -1);
}

QByteArray RecordsetFields::bookmark() const
{
    if (!onRow())
        return {};
    const qint64 id = m_keyed ? m_rowids.at(m_pos) : m_pos;
    return QByteArray::number(id);
}

void RecordsetFields::setBookmark(const QByteArray& mark)
{
    bool ok = false;
    const qint64 id = mark.toLongLong(&ok);
    const int pos = !ok ? -1 : (m_keyed ? positionOf(id) : int(id));
    // A rowid that is not in the set arrives as -1. A failed call leaves the position alone and
    // shows in lastError().
    if (pos < 0 || pos >= rowsUpTo(pos + 1)) {
        fail({ErrorCode::NoCurrentRecord, QStringLiteral("Not a valid bookmark.")});
        return;
    }
    moveTo(pos);
}

QByteArray RecordsetFields::getChunk(const QString& name, qint64 offset, int size) const
{
    const QVariant v = value(name);
    const QByteArray b = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
    // Offsets count bytes, for text those of its UTF-8 form. A value of 70000 bytes read in pieces
    // of 32768 gives a third piece of 4464 bytes, then an empty one that ends the caller's loop.
    if (offset < 0 || offset >= b.size() || size <= 0)
        return {};
    return b.mid(offset, size);
}

Error RecordsetFields::appendChunk(const QString& name, const QByteArray& piece)
{
    if (m_mode == Mode::None)
        return fail({ErrorCode::NoEditInProgress, QStringLiteral("Update without AddNew or Edit.")});
    const int f = baseFieldOf(name);
    if (f < 0)
        return fail(itemNotFound(name));
    const int t = m_def.fields.at(f).type;
    // Pieces go behind what the buffer holds, so after edit() they extend the stored value; to
    // replace it, set the field to Null first.
    if (t == FieldType::LongBinary || t == FieldType::Binary) {
        QByteArray b = m_buf.at(f).toByteArray();
        b.append(piece);
        m_buf[f] = b;
    } else {
        m_buf[f] = m_buf.at(f).toString() + QString::fromUtf8(piece);
    }
    m_dirty[f] = true;
    return fail({});
}

} // namespace pondra::db
