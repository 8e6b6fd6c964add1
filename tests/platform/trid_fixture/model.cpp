// Scanned by the translation tests, never compiled.
static const char* const kNames[] = {QT_TRID_NOOP("reports-Anti-Cryptor")};

QString Size() { return qtTrId("storage-File size: %1 B").arg(12); }
// Adjacent literals form one id, "support-Two parts", so a scanner must join them.
QString Joined() { return qtTrId("support-Two "
                                  "parts"); }
QString Tasks() { return qtTrId("task-name-EdrbPrevention"); }
QString NoHyphen() { return qtTrId("Plain id"); }
// The id has no place markers; only a translation can supply them for both arg() calls.
QString Filled() { return qtTrId("popup-Two values filled").arg(QString(), QString()); }
QString Unfilled() { return qtTrId("popup-Two values").arg(QString(), QString()); }
// No count is passed, so qtTrId's default of -1 applies.
QString OneCount() { return qtTrId("popup-Counted without forms"); }
