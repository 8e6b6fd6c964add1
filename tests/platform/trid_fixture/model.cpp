// Scanned by the translation tests, never compiled.
static const char* const kNames[] = {QT_TRID_NOOP("reports-Anti-Cryptor")};

QString Size() { return qtTrId("storage-File size: %1 B").arg(12); }
QString Joined() { return qtTrId("support-Two "
                                  "parts"); }
QString Tasks() { return qtTrId("task-name-EdrbPrevention"); }
QString NoHyphen() { return qtTrId("Plain id"); }
