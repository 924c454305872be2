#ifndef KX_FAILURE_H
#define KX_FAILURE_H

#include "KX_SystemError.h"

#include <QtGlobal>

// Why a sheet or a workbook was not written: the system's error as it gave
// it, or a reason of the tool's own with what it needs. It travels as codes
// from where it happens; its text is made only where the message is
// composed, in the user's language.
struct KX_Failure
{
    enum Reason {
        None,
        System,      // error says why
        ListOfRun,   // the name is one of this run's lists: never replaced
        Library,     // iDetail: the workbook library's own error (lxw_error)
        CodeTooLong, // iDetail: the line whose code no cell can hold
        Incomplete,  // the library left rows out: its temporary folder filled up
    };

    Reason reason = None;
    KX_SystemError error;
    qint64 iDetail = 0;

    static KX_Failure fromSystem(const KX_SystemError &systemError) { return {System, systemError, 0}; }
    static KX_Failure because(Reason reason, qint64 iDetail = 0) { return {reason, KX_SystemError(), iDetail}; }
    bool isFailure() const { return reason != None; }
};

#endif // KX_FAILURE_H
