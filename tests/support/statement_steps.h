// What the statements of an operation cost, by shape, on two databases: the
// figures of the statement statistic (platform/db/db_stmt_stats.h) grouped
// so that a statement naming an id in its text is the same statement on
// both, for the tests that show an operation does not work more on a
// database with more history.
#ifndef KZ_TESTS_SUPPORT_STATEMENT_STEPS_H_
#define KZ_TESTS_SUPPORT_STATEMENT_STEPS_H_

#include <string>
#include <vector>

#include "platform/db/db_stmt_stats.h"

namespace kztest {

// One line per statement shape (its SQL with numbers left out) of `large`
// that takes more than 1.5 times its virtual-machine steps per run in
// `small` plus 50 ("<small> -> <large> steps per run: <shape>"); empty when
// none does. A shape run on one side only is a different road, not a
// growth, and is left out.
std::string GrownStatements(const std::vector<kzdb::StatementRecord>& small,
                            const std::vector<kzdb::StatementRecord>& large);

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_STATEMENT_STEPS_H_
