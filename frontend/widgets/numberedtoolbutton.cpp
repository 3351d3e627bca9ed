/*
 * Turns the base class's clicked(bool) into clicked(int), which carries the number fixed at
 * construction.
 */
#include "numberedtoolbutton.h"

NumberedToolButton::NumberedToolButton(int number, QWidget *parent)
    : QToolButton(parent)
    , m_number(number)
{
    connect(this, &QAbstractButton::clicked, this, &NumberedToolButton::onClicked);
}

void NumberedToolButton::onClicked()
{
    emit clicked(m_number);
}
