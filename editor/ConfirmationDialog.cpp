// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConfirmationDialog.h"

ConfirmationDialog::ConfirmationDialog()
{
    setTitle ("Confirm");
}

ConfirmationDialog::~ConfirmationDialog() = default;

void ConfirmationDialog::buttonClicked (juce::Button*) {}
