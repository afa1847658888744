/*
 * Keeps both totals in step, so a reader never gets half of an addition.
 */
#include "conf/selection/calculator.h"

Calculator::Totals Calculator::GetTotals() const
{
    std::lock_guard guard(lock);
    return totals;
}

void Calculator::AddTotals(std::int64_t files, std::int64_t bytes)
{
    std::lock_guard guard(lock);
    totals.files += files;
    totals.bytes += bytes;
}
