/*
 * Keeps only the first non-empty failure, under the lock, and raises the flag that Failed and
 * StopRequested read without locking.
 */
#include "app/ScanSession.h"

void ScanSession::Fail(ScanFailure failure)
{
    if (!failure)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_failure)
        return;
    m_failure = std::move(failure);
    m_failed.store(true, std::memory_order_relaxed);
}

ScanFailure ScanSession::Failure() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_failure;
}
