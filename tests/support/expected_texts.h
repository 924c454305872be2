#ifndef EXPECTED_TEXTS_H
#define EXPECTED_TEXTS_H

#include <QString>

#include <initializer_list>
#include <utility>

// What the program says, as the tests expect it, from the one table that
// the Python checks read too (tests/messages.json, built in as a resource):
// the message named key, each {name} in it filled from values. A key or a
// place the table does not have fails the test that asks.
QString expectedText(const char *pszKey, std::initializer_list<std::pair<const char *, QString>> values = {});

#endif // EXPECTED_TEXTS_H
