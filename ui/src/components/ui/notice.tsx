import type { ReactNode } from 'react';
import type { LucideIcon } from 'lucide-react';
import { CircleAlert, CircleCheck, Clock } from 'lucide-react';
import { cx } from '../../lib/cx';
import './notice.css';

export const noticeTones = {
  info: { className: 'notice--info', icon: Clock, role: 'status' },
  success: { className: 'notice--success', icon: CircleCheck, role: 'status' },
  danger: { className: 'notice--danger', icon: CircleAlert, role: 'alert' },
} as const satisfies Record<string, { className: string; icon: LucideIcon; role: 'status' | 'alert' }>;

export type NoticeTone = keyof typeof noticeTones;

export interface NoticeProps {
  tone?: NoticeTone;
  title: string;
  children?: ReactNode;
  className?: string;
}

export function Notice({ tone = 'info', title, children, className }: NoticeProps) {
  const { className: toneClass, icon: Icon, role } = noticeTones[tone];
  return (
    <div role={role} className={cx('notice', toneClass, className)}>
      <Icon className="notice__icon" />
      <div className="notice__text">
        <p className="notice__title">{title}</p>
        {children != null && <div className="notice__body">{children}</div>}
      </div>
    </div>
  );
}
