/*
 * Lays out the viewer's window: a picture with a row of buttons below it, two captioned spin boxes
 * to its right, and a menu, tool bar and status bar around them. The window holds this form by
 * value and must call setupUi before it touches any member, since all the pointers are null until
 * then. setupUi creates the widgets first and hands over to retranslateUi last. No behaviour lives
 * here: the window connects the signals itself and later changes texts, values and enabled states
 * through the same pointers.
 */
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QRect>
#include <QtGui/QAction>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSizePolicy>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QWidget>

// The main window's form, written by hand in the manner of a Designer form: setupUi builds and
// names the widget tree, retranslateUi sets every visible text. It owns nothing: the widgets
// belong to the window's parent tree and the spacer to the grid layout. Kept in the global
// namespace so its translation context stays "TrailscopeClass".
class Ui_TrailscopeClass {
 public:
  QAction* actionClose = nullptr;
  QAction* actionOpen = nullptr;
  QWidget* centralWidget = nullptr;
  QGridLayout* gridLayout = nullptr;
  // Shows the current picture as a pixmap, or the error text when the tracker's pictures cannot be
  // loaded.
  QLabel* imageLabel = nullptr;
  QSpinBox* bgSubThresholdSpinBox = nullptr;
  QPushButton* stopButton = nullptr;
  QPushButton* previousFrameButton = nullptr;
  QPushButton* nextFrameButton = nullptr;
  QPushButton* saveHTMLButton = nullptr;
  QPushButton* blobsButton = nullptr;
  QLabel* label = nullptr;
  QSpinBox* blobBirthAreaThresholdSpinBox = nullptr;
  QLabel* label_2 = nullptr;
  QSpacerItem* verticalSpacer = nullptr;
  QPushButton* saveBTFButton = nullptr;
  QMenuBar* menuBar = nullptr;
  QMenu* menuHello = nullptr;
  QToolBar* mainToolBar = nullptr;
  QStatusBar* statusBar = nullptr;

  // Creation order matters: it fixes the default keyboard focus order.
  void setupUi(QMainWindow* window) {
    // A name given to the window beforehand is kept.
    if (window->objectName().isEmpty()) window->setObjectName("TrailscopeClass");
    // A starting size only: the layout can demand more once a large pixmap sits in the label.
    window->resize(684, 400);

    actionClose = new QAction(window);
    actionClose->setObjectName("actionClose");
    actionOpen = new QAction(window);
    actionOpen->setObjectName("actionOpen");

    centralWidget = new QWidget(window);
    centralWidget->setObjectName("centralWidget");
    gridLayout = new QGridLayout(centralWidget);
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);
    gridLayout->setObjectName("gridLayout");

    imageLabel = new QLabel(centralWidget);
    imageLabel->setObjectName("imageLabel");
    // Covers rows 0 to 5 and columns 0 to 5, which leaves row 6 for the buttons and columns 6 and
    // 7 for the captions and spin boxes.
    gridLayout->addWidget(imageLabel, 0, 0, 6, 6);

    bgSubThresholdSpinBox = new QSpinBox(centralWidget);
    bgSubThresholdSpinBox->setObjectName("bgSubThresholdSpinBox");
    // Without this QSpinBox stops at 99. setValue clamps to the range, so a threshold of 300 would
    // show as 254.
    bgSubThresholdSpinBox->setMaximum(254);
    gridLayout->addWidget(bgSubThresholdSpinBox, 0, 7, 1, 1);

    stopButton = new QPushButton(centralWidget);
    stopButton->setObjectName("stopButton");
    gridLayout->addWidget(stopButton, 6, 0, 1, 1);

    previousFrameButton = new QPushButton(centralWidget);
    previousFrameButton->setObjectName("previousFrameButton");
    gridLayout->addWidget(previousFrameButton, 6, 1, 1, 1);

    nextFrameButton = new QPushButton(centralWidget);
    nextFrameButton->setObjectName("nextFrameButton");
    gridLayout->addWidget(nextFrameButton, 6, 2, 1, 1);

    saveHTMLButton = new QPushButton(centralWidget);
    saveHTMLButton->setObjectName("saveHTMLButton");
    gridLayout->addWidget(saveHTMLButton, 6, 3, 1, 1);

    blobsButton = new QPushButton(centralWidget);
    blobsButton->setObjectName("blobsButton");
    gridLayout->addWidget(blobsButton, 6, 5, 1, 1);

    label = new QLabel(centralWidget);
    label->setObjectName("label");
    gridLayout->addWidget(label, 0, 6, 1, 1);

    blobBirthAreaThresholdSpinBox = new QSpinBox(centralWidget);
    blobBirthAreaThresholdSpinBox->setObjectName("blobBirthAreaThresholdSpinBox");
    gridLayout->addWidget(blobBirthAreaThresholdSpinBox, 1, 7, 1, 1);

    label_2 = new QLabel(centralWidget);
    label_2->setObjectName("label_2");
    gridLayout->addWidget(label_2, 1, 6, 1, 1);

    // Takes up the spare height in row 2, so the two spin box rows stay together at the top
    // instead of spreading down beside the picture.
    verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    gridLayout->addItem(verticalSpacer, 2, 6, 1, 1);

    // Created last, so Tab reaches it after the birth area box although it sits in column 4,
    // between the save html and blobs buttons.
    saveBTFButton = new QPushButton(centralWidget);
    saveBTFButton->setObjectName("saveBTFButton");
    gridLayout->addWidget(saveBTFButton, 6, 4, 1, 1);

    window->setCentralWidget(centralWidget);

    menuBar = new QMenuBar(window);
    menuBar->setObjectName("menuBar");
    menuBar->setGeometry(QRect(0, 0, 684, 21));
    menuHello = new QMenu(menuBar);
    menuHello->setObjectName("menuHello");
    window->setMenuBar(menuBar);

    mainToolBar = new QToolBar(window);
    mainToolBar->setObjectName("mainToolBar");
    window->addToolBar(Qt::TopToolBarArea, mainToolBar);

    statusBar = new QStatusBar(window);
    statusBar->setObjectName("statusBar");
    window->setStatusBar(statusBar);

    menuBar->addAction(menuHello->menuAction());
    menuHello->addAction(actionOpen);
    // The window inserts its own results action before this one, so the menu reads Open, Open
    // results..., Close.
    menuHello->addAction(actionClose);

    // Must follow the creation of every widget, because it dereferences the pointers without
    // checking them.
    retranslateUi(window);
    // The window has no on_<object>_<signal> slots, so this connects nothing; kept as a form does.
    QMetaObject::connectSlotsByName(window);
  }

  // Sets the texts of the starting state. Calling it again later would put back "stop", "view
  // blobs" and the plain title whatever the window is doing, and would replace the picture with
  // text.
  void retranslateUi(QMainWindow* window) {
    window->setWindowTitle(QCoreApplication::translate("TrailscopeClass", "Trailscope"));
    actionClose->setText(QCoreApplication::translate("TrailscopeClass", "Close"));
    actionOpen->setText(QCoreApplication::translate("TrailscopeClass", "Open"));
    imageLabel->setText(QCoreApplication::translate("TrailscopeClass", "No video loaded"));
    // A button names what a click will do, so "stop" here and "view blobs" below fit a window that
    // starts out playing and showing the video.
    stopButton->setText(QCoreApplication::translate("TrailscopeClass", "stop"));
    previousFrameButton->setText(QCoreApplication::translate("TrailscopeClass", "previous frame"));
    nextFrameButton->setText(QCoreApplication::translate("TrailscopeClass", "next frame"));
    saveHTMLButton->setText(QCoreApplication::translate("TrailscopeClass", "save html"));
    blobsButton->setText(QCoreApplication::translate("TrailscopeClass", "view blobs"));
    label->setText(QCoreApplication::translate("TrailscopeClass", "BG subtraction threshold:"));
    label_2->setText(QCoreApplication::translate("TrailscopeClass", "Track birth area threshold:"));
    saveBTFButton->setText(QCoreApplication::translate("TrailscopeClass", "save btf"));
    menuHello->setTitle(QCoreApplication::translate("TrailscopeClass", "File"));
  }
};
