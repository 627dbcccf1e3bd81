import type { HTMLAttributes } from 'react';
import { cx } from '../../lib/cx';
import './card.css';

export type CardProps = HTMLAttributes<HTMLDivElement>;

export function Card({ className, ...props }: CardProps) {
  return <div className={cx('card', className)} {...props} />;
}
