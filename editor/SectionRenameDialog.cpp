// SPDX-License-Identifier: GPL-3.0-or-later
#include "SectionRenameDialog.h"

SectionRenameDialog::SectionRenameDialog()
{
    setTitle ("Rename Section");
}

SectionRenameDialog::~SectionRenameDialog() = default;

void SectionRenameDialog::buttonClicked (juce::Button*) {}
