/*
 * Keeps the shown page between 1 and the page count, or at 0 when there are no pages; a move that
 * is not possible returns false and changes nothing.
 */
#include "PreviewPaging.h"

namespace pondra {

PreviewPaging::PreviewPaging(int pageCount)
    : m_count(pageCount > 0 ? pageCount : 0), m_current(m_count > 0 ? 1 : 0), m_nextEnabled(m_count > 1)
{
}

bool PreviewPaging::firstPage()
{
    if (m_count < 1)
        return false;
    m_current = 1;
    m_previousEnabled = false;
    return true;
}

bool PreviewPaging::previous()
{
    if (m_current <= 1)
        return false;
    --m_current;
    m_previousEnabled = m_current > 1;
    return true;
}

bool PreviewPaging::next()
{
    // Needed because the button stays enabled on the last page.
    if (m_count < 2 || m_current >= m_count)
        return false;
    ++m_current;
    m_previousEnabled = true;
    return true;
}

bool PreviewPaging::lastPage()
{
    if (m_count < 1)
        return false;
    m_current = m_count;
    m_previousEnabled = m_current > 1;
    return true;
}

} // namespace pondra
