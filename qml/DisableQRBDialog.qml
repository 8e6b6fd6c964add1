import QtQuick 2.8

// Asks before participation in the cloud reputation network is switched off. Cancel is the
// preferred answer; the owner sets the more-info link.
YrConfirmationDialog {
    id: dialog

    titleLabelText: qsTrId("qrb-Do not participate in QRB?")
    descriptionLabelText: qsTrId("qrb-QRB benefits description")
    moreInfoLinkText: qsTrId("link-more info...")
    yesButtonText: qsTrId("button-Yes")
    noButtonText: qsTrId("button-Cancel")
    yesButtonPreferable: false

    // Longer translations need a larger window.
    preferredWidth: Math.round((language === "ja" || language === "zh-hans" || language === "zh-hant" ? 470
                                : language === "de" ? 500
                                : language === "fr" ? 450 : 400) * localSettings.scale)
    preferredHeight: Math.round((language === "ja" || language === "zh-hans" || language === "zh-hant" ? 284
                                 : language === "fr" ? 264 : 234) * localSettings.scale)
}
