#include "platform/mac_notifier.h"

#include <QMetaObject>
#include <QPointer>

#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>

using velloria::MacNotifier;

static NSString* const kCategory = @"velloria.reminder";
static NSString* const kAction = @"write";
static NSString* const kIdentifier = @"velloria.reminder.today";

// Hears the centre's answer to a click and tells the notifier on the interface thread.
@interface VelloriaNotificationDelegate : NSObject <UNUserNotificationCenterDelegate>
@property(nonatomic, assign) QPointer<MacNotifier>* notifier;
@end

@implementation VelloriaNotificationDelegate
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
    didReceiveNotificationResponse:(UNNotificationResponse*)response
             withCompletionHandler:(void (^)(void))completionHandler
{
    NSString* action = response.actionIdentifier;
    if ([response.notification.request.identifier isEqualToString:kIdentifier] &&
        ([action isEqualToString:kAction] ||
         [action isEqualToString:UNNotificationDefaultActionIdentifier])) {
        QPointer<MacNotifier> target = *self.notifier;
        QMetaObject::invokeMethod(
            target.data(),
            [target] {
                if (target) emit target->actionInvoked();
            },
            Qt::QueuedConnection);
    }
    completionHandler();
}

// Shown also while the app is in front: the window may be minimised.
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
       willPresentNotification:(UNNotification*)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions))completionHandler
{
    completionHandler(UNNotificationPresentationOptionBanner |
                      UNNotificationPresentationOptionList);
}
@end

namespace velloria {

MacNotifier::MacNotifier(QObject* parent) : DesktopNotifier(parent)
{
    VelloriaNotificationDelegate* delegate = [[VelloriaNotificationDelegate alloc] init];
    delegate.notifier = new QPointer<MacNotifier>(this);
    [UNUserNotificationCenter currentNotificationCenter].delegate = delegate;
    m_delegate = (__bridge_retained void*)delegate;
}

MacNotifier::~MacNotifier()
{
    VelloriaNotificationDelegate* delegate =
        (__bridge_transfer VelloriaNotificationDelegate*)m_delegate;
    if ([UNUserNotificationCenter currentNotificationCenter].delegate == delegate)
        [UNUserNotificationCenter currentNotificationCenter].delegate = nil;
    delete delegate.notifier;
}

void MacNotifier::notify(const QString& title, const QString& body, const QString& action)
{
    UNUserNotificationCenter* centre = [UNUserNotificationCenter currentNotificationCenter];
    UNNotificationAction* write =
        [UNNotificationAction actionWithIdentifier:kAction
                                             title:action.toNSString()
                                           options:UNNotificationActionOptionForeground];
    UNNotificationCategory* category =
        [UNNotificationCategory categoryWithIdentifier:kCategory
                                               actions:@[ write ]
                                     intentIdentifiers:@[]
                                               options:UNNotificationCategoryOptionNone];
    [centre setNotificationCategories:[NSSet setWithObject:category]];
    NSString* nsTitle = title.toNSString();
    NSString* nsBody = body.toNSString();
    [centre
        requestAuthorizationWithOptions:(UNAuthorizationOptionAlert | UNAuthorizationOptionSound)
                      completionHandler:^(BOOL granted, NSError*) {
                        if (!granted) return; // said no in the system's settings
                        UNMutableNotificationContent* content =
                            [[UNMutableNotificationContent alloc] init];
                        content.title = nsTitle;
                        content.body = nsBody;
                        content.categoryIdentifier = kCategory;
                        // The same identifier replaces the one shown before.
                        UNNotificationRequest* request =
                            [UNNotificationRequest requestWithIdentifier:kIdentifier
                                                                 content:content
                                                                 trigger:nil];
                        [centre addNotificationRequest:request withCompletionHandler:nil];
                      }];
}

} // namespace velloria
